// The generators' GIF encoder, checked against Qt's GIF reader: every picture
// must decode to exactly the colours written, frame by frame, with its delays,
// its transparency and its looping.

#include <gtest/gtest.h>

#include <QBuffer>
#include <QByteArray>
#include <QGuiApplication>
#include <QImage>
#include <QImageReader>

#include <stdexcept>
#include <string>
#include <vector>

#include "vorlance/gen/GifWriter.h"
#include "vorlance/gen/Random.h"

namespace vorlance::gen {
namespace {

using Palette = std::vector<std::array<std::uint8_t, 3>>;

// The same n and seed give the same colours on each run, so a failure can be repeated. Each
// channel keeps the low byte of one draw. Two entries may come out equal, which does no harm
// because pictures are compared by colour and not by index.
Palette palette_of(size_t n, std::uint64_t seed) {
    Rng rng(seed);
    Palette p(n);
    for (auto& c : p) c = {std::uint8_t(rng.next()), std::uint8_t(rng.next()), std::uint8_t(rng.next())};
    return p;
}

// frames and delays_ms grow together, so one index serves both. loop_count follows Qt's
// convention: 0 plays once, -1 repeats forever.
struct Decoded {
    std::vector<QImage> frames;
    std::vector<int> delays_ms;
    int loop_count = 0;
};

Decoded decode(const std::vector<std::uint8_t>& gif) {
    QByteArray bytes(reinterpret_cast<const char*>(gif.data()), qsizetype(gif.size()));
    // The buffer works on this byte array and the reader on the buffer, so both must outlive the
    // reader; the order of declaration sees to that.
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::ReadOnly);
    QImageReader reader(&buffer, "gif");
    Decoded out;
    // A null image ends the loop, whether the frames ran out or decoding failed. A broken file
    // therefore shows up as too few frames, which is why callers check the frame count first.
    for (;;) {
        QImage image = reader.read();
        if (image.isNull()) break;
        // Asked after read(), so the delay belongs to the frame just decoded.
        out.delays_ms.push_back(reader.nextImageDelay());
        out.frames.push_back(image.convertToFormat(QImage::Format_ARGB32));
    }
    out.loop_count = reader.loopCount();
    return out;
}

// Every pixel of a decoded frame against the indices written.
void expect_pixels(const QImage& image, const GifFrame& frame, const Palette& palette, int width,
                   std::optional<std::uint8_t> transparent) {
    // Must hold before the loops, which use width both to address the image and to find a row in
    // the indices. A failed ASSERT leaves only this helper, not the calling test.
    ASSERT_EQ(image.width(), width);
    int wrong = 0;
    for (int y = 0; y < image.height(); ++y) {
        for (int x = 0; x < width; ++x) {
            const std::uint8_t index = frame.indices[size_t(y) * width + x];
            const QRgb pixel = image.pixel(x, y);
            // A transparent pixel is judged by alpha alone, since its colour is not visible. With
            // no transparent index, all pixels must be opaque and match their palette entry.
            const bool ok = transparent && index == *transparent
                                ? qAlpha(pixel) == 0
                                : qAlpha(pixel) == 255 && qRed(pixel) == palette[index][0] &&
                                      qGreen(pixel) == palette[index][1] && qBlue(pixel) == palette[index][2];
            // Only the first three wrong pixels are reported one by one; the rest are just
            // counted, so a badly broken picture does not flood the log.
            if (!ok && ++wrong <= 3) ADD_FAILURE() << "pixel " << x << "," << y << " index " << int(index);
        }
    }
    EXPECT_EQ(wrong, 0);
}

// QGuiApplication keeps references to argc and argv, so they are members declared before app: they
// are built first and destroyed last.
class GifWriter : public ::testing::Test {
protected:
    int argc = 1;
    char name[8] = "gentest";
    char* argv[2] = {name, nullptr};
    QGuiApplication app{argc, argv};
};

// Without the plug-in decode() returns no frames and the other decoding tests fail too; this one
// names the cause.
TEST_F(GifWriter, QtReadsGif) {
    EXPECT_TRUE(QImageReader::supportedImageFormats().contains("gif"))
        << "the GIF reader plug-in of the Qt image formats is missing";
}

TEST_F(GifWriter, SingleFramesDecodeToTheWrittenColours) {
    struct Case {
        std::uint16_t w, h;
        size_t colours;
        const char* what;
    };
    // Two colours (the smallest table and code size), a table padded from 3
    // to 4, and pictures large and noisy enough to grow the codes to 12 bits
    // and clear the table several times.
    const Case cases[] = {
        {1, 1, 1, "one pixel, one colour"}, {17, 9, 2, "two colours"},     {31, 7, 3, "padded table"},
        {64, 64, 16, "sixteen colours"},    {200, 150, 256, "full noise"}, {513, 3, 256, "long rows"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const Palette palette = palette_of(c.colours, c.w * 7 + c.h);
        Rng rng(c.colours);
        GifFrame frame;
        frame.indices.resize(size_t(c.w) * c.h);
        // Stretches of 37 pixels alternate. Pixel 230 has 230 / 37 = 6, even, so it takes the run
        // colour 230 / 200 = 1; pixel 40 falls in stretch 1 and is noise. The modulo keeps each
        // index inside the palette.
        for (size_t i = 0; i < frame.indices.size(); ++i) {
            // Runs of one colour and noise in turn, so the table both grows long strings and fills.
            frame.indices[i] = std::uint8_t((i / 37) % 2 == 0 ? (i / 200) % c.colours : rng.next() % c.colours);
        }
        GifOptions options;
        options.palette = palette;
        const Decoded decoded = decode(encode_gif(c.w, c.h, {frame}, options));
        // Guards the access to frames[0]; a failure here ends the test and skips the remaining
        // cases.
        ASSERT_EQ(decoded.frames.size(), 1u);
        expect_pixels(decoded.frames[0], frame, palette, c.w, std::nullopt);
    }
}

TEST_F(GifWriter, AnimationKeepsDelaysTransparencyAndLooping) {
    const std::uint16_t w = 12, h = 10;
    const Palette palette = {{0, 0, 0}, {255, 255, 255}, {172, 219, 242}, {40, 40, 40}};
    std::vector<GifFrame> frames;
    for (int f = 0; f < 5; ++f) {
        GifFrame frame;
        // Delays of 5 to 9 hundredths of a second all differ, so a delay attached to the wrong
        // frame is noticed.
        frame.delay_cs = std::uint16_t(5 + f);
        frame.indices.assign(size_t(w) * h, 0);
        // A dot that moves; everything else is transparent (index 0), so a
        // frame must not show the dot of the one before.
        for (int y = 3; y < 6; ++y) {
            // The dot covers columns 2f and 2f + 1, so the last frame uses 8 and 9 of 12 and
            // consecutive dots do not overlap. Its index runs 1, 2, 3, 1, 2 and thus avoids the
            // transparent 0.
            for (int x = 2 * f; x < 2 * f + 2; ++x) frame.indices[size_t(y) * w + x] = std::uint8_t(1 + f % 3);
        }
        frames.push_back(frame);
    }
    GifOptions options;
    options.palette = palette;
    options.transparent_index = 0;
    const Decoded decoded = decode(encode_gif(w, h, frames, options));
    ASSERT_EQ(decoded.frames.size(), frames.size());
    for (size_t f = 0; f < frames.size(); ++f) {
        SCOPED_TRACE("frame " + std::to_string(f));
        expect_pixels(decoded.frames[f], frames[f], palette, w, 0);
        // GIF counts in hundredths of a second and Qt in milliseconds: frame 2 is written with 7
        // and must read back as 70.
        EXPECT_EQ(decoded.delays_ms[f], 10 * frames[f].delay_cs);
    }
    EXPECT_EQ(decoded.loop_count, -1) << "repeats forever";
}

TEST_F(GifWriter, RefusesWhatItCannotWrite) {
    GifOptions two;
    two.palette = {{0, 0, 0}, {9, 9, 9}};
    GifFrame frame;
    frame.indices = {0, 1, 1, 0};
    GifOptions too_many;
    // One entry more than an 8-bit index can address.
    too_many.palette.resize(257);
    GifOptions outside = two;
    // The palette has entries 0 and 1, so 2 is the first index outside it.
    outside.transparent_index = 2;
    GifFrame short_frame;
    short_frame.indices = {0, 1, 1};
    GifFrame bad_index;
    bad_index.indices = {0, 1, 2, 0};

    EXPECT_THROW(encode_gif(0, 2, {frame}, two), std::invalid_argument);
    EXPECT_THROW(encode_gif(2, 2, {}, two), std::invalid_argument);
    EXPECT_THROW(encode_gif(2, 2, {frame}, GifOptions{}), std::invalid_argument);
    EXPECT_THROW(encode_gif(2, 2, {frame}, too_many), std::invalid_argument);
    EXPECT_THROW(encode_gif(2, 2, {frame}, outside), std::invalid_argument);
    EXPECT_THROW(encode_gif(2, 2, {short_frame}, two), std::invalid_argument);
    EXPECT_THROW(encode_gif(2, 2, {bad_index}, two), std::invalid_argument);
    // The same frame and options pass at the right size, so the refusals above come from what each
    // call changed.
    EXPECT_NO_THROW(encode_gif(2, 2, {frame}, two));
}

}  // namespace
}  // namespace vorlance::gen
