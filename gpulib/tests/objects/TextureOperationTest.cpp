// Crop, flip and quarter turn of textures of every pixel format, and the pass kernel.

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <functional>
#include <random>
#include <stdexcept>
#include <string>
#include <vector>

#include "GpuTest.h"
#include "HostReference.h"
#include "vorlance/gpu/Command.h"
#include "vorlance/gpu/Settings.h"
#include "vorlance/gpu/Texture.h"

namespace vorlance {
namespace {

// Runs crop, flip, quarter turn and resizing on GPU textures and compares every result with texels
// worked out on the host. The float tests mostly follow one path: fill an Image, upload it, run
// the operation, download the result and look up the expected texel with a formula from result
// position to source position. Texels usually encode their own coordinates, so a mismatch shows
// which source texel was read instead. Integer formats take a separate path with their own packing
// and unpacking, because Image holds floats only. The last test checks the pass kernel against a
// host copy of its arithmetic.
const void* make_queue(int device = 0) {
    return test::queue(device);
}

// Rows are stored one after another without padding, four floats a texel, so texels must hold
// width * height * 4 values.
struct Image {
    size_t width = 0;
    size_t height = 0;
    std::vector<float> texels;  // RGBA

    // Points at the red channel of a texel; the other three follow it. In an image 100 wide, (2,
    // 1) starts at float (1 * 100 + 2) * 4 = 408. Nothing checks the range, and the pointer lasts
    // only while the vector is not resized.
    const float* at(size_t x, size_t y) const { return &texels[(y * width + x) * 4]; }
};

// Texel (x, y) holds (x, y, x * y, 1): every position is told apart.
Image coordinates(size_t width, size_t height) {
    Image image{width, height, std::vector<float>(width * height * 4)};
    for (size_t y = 0; y < height; ++y)
        for (size_t x = 0; x < width; ++x) {
            float* t = &image.texels[(y * width + x) * 4];
            t[0] = float(x);
            t[1] = float(y);
            // Small whole numbers like these are exact in a float (99 * 49 = 4851 at most here),
            // so the tests can compare with equality.
            t[2] = float(x * y);
            t[3] = 1.f;
        }
    return image;
}

std::shared_ptr<TextureHolder> upload(const void* queue, const Image& image) {
    // Only the size is set. Pixel format and type stay at the descriptor's defaults, and the tests
    // below count on that format being rgba32float.
    TextureDesc desc;
    desc.width = image.width;
    desc.height = image.height;
    return TextureHolder::Make(queue, desc, image.texels.data());
}

Image download(const std::shared_ptr<TextureHolder>& texture) {
    Image image{texture->get_width(), texture->get_height(), {}};
    // EXPECT and not ASSERT: gtest's ASSERT macros return without a value, so they do not compile
    // in a function that returns one.
    EXPECT_EQ(texture->get_bytes(image.texels).code(), 0);
    return image;
}

using reference::half_to_float;

// Holds no state; it only groups the tests under one suite name.
class TextureOperations : public testing::Test {
protected:
};

TEST_F(TextureOperations, CropFlipAndRotateMapEveryTexel) {
    const void* queue = make_queue();
    const Image source = coordinates(100, 50);
    const auto texture = upload(queue, source);
    using Map = std::function<std::pair<size_t, size_t>(size_t, size_t)>;
    struct Case {
        const char* name;
        // A callable rather than a finished texture, so the operation runs inside the loop, where
        // the trace already names the case.
        std::function<std::shared_ptr<TextureHolder>()> run;
        size_t width, height;
        Map from;  // the source texel each result texel copies
    };
    const Case cases[] = {
        {"crop 0.1 0.1 0 0.5", [&] { return TextureHolder::Crop(texture, 0.1f, 0.1f, 0.f, 0.5f); }, 80, 25,
         [](size_t x, size_t y) {
             // The margins come in the order left, right, top, bottom. Of 100 columns 10 go on
             // each side, leaving 80, and of 50 rows the lower 25 go. Only the left and top
             // margins shift positions; the bottom one just shortens the result.
             return std::pair{x + 10, y};
         }},
        {"crop top and bottom", [&] { return TextureHolder::Crop(texture, 0.f, 0.f, 0.2f, 0.3f); }, 100, 25,
         [](size_t x, size_t y) {
             // Top takes 0.2 * 50 = 10 rows and bottom 0.3 * 50 = 15, which leaves 25 rows
             // starting at source row 10.
             return std::pair{x, y + 10};
         }},
        {"flip none", [&] { return TextureHolder::Flip(texture, FlipMode{}); }, 100, 50,
         [](size_t x, size_t y) {
             return std::pair{x, y};
         }},
        {"flip horizontal", [&] { return TextureHolder::Flip(texture, FlipMode::horizontal); }, 100, 50,
         [](size_t x, size_t y) {
             return std::pair{99 - x, y};
         }},
        {"flip vertical", [&] { return TextureHolder::Flip(texture, FlipMode::vertical); }, 100, 50,
         [](size_t x, size_t y) {
             return std::pair{x, 49 - y};
         }},
        {"flip both", [&] { return TextureHolder::Flip(texture, FlipMode::horizontal | FlipMode::vertical); }, 100, 50,
         [](size_t x, size_t y) {
             return std::pair{99 - x, 49 - y};
         }},
        {"rotate none", [&] { return TextureHolder::Rotate90(texture, Rotate90Mode::none); }, 100, 50,
         [](size_t x, size_t y) {
             return std::pair{x, y};
         }},
        // Counter-clockwise: the source's right column becomes the top row.
        {"rotate left", [&] { return TextureHolder::Rotate90(texture, Rotate90Mode::left); }, 50, 100,
         [](size_t x, size_t y) {
             // Result y runs over the source's columns and result x over its rows: (0, 0) reads
             // (99, 0), and (0, 99) reads (0, 0).
             return std::pair{99 - y, x};
         }},
        // Clockwise: the source's bottom row becomes the left column.
        {"rotate right", [&] { return TextureHolder::Rotate90(texture, Rotate90Mode::right); }, 50, 100,
         [](size_t x, size_t y) {
             // Result (0, 0) reads (0, 49), the bottom left corner, and (49, 0) reads (0, 0).
             return std::pair{y, 49 - x};
         }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const auto result = c.run();
        // Crop answers with an empty pointer when nothing is left, so this has to stop the test
        // before the result is dereferenced.
        ASSERT_TRUE(result);
        EXPECT_EQ(result->get_width(), c.width);
        EXPECT_EQ(result->get_height(), c.height);
        EXPECT_EQ(result->get_pixel_format(), TextureDesc::rgba32float);
        EXPECT_EQ(result->get_command_queue(), queue);
        const Image image = download(result);
        for (size_t y = 0; y < c.height; ++y)
            for (size_t x = 0; x < c.width; ++x) {
                // The map goes from result to source, so walking the result checks each of its
                // texels once. Equality is exact because these operations copy texels and never
                // blend them.
                const auto [sx, sy] = c.from(x, y);
                for (int ch = 0; ch < 4; ++ch)
                    ASSERT_EQ(image.at(x, y)[ch], source.at(sx, sy)[ch]) << x << "," << y << " channel " << ch;
            }
    }
    // The source is not changed.
    const Image unchanged = download(texture);
    EXPECT_EQ(unchanged.texels, source.texels);
}

TEST_F(TextureOperations, SmallCasesOfTheRules) {
    const void* queue = make_queue();
    const auto four_by_two = upload(queue, coordinates(4, 2));
    const Image left = download(TextureHolder::Rotate90(four_by_two, Rotate90Mode::left));
    EXPECT_EQ(left.width, 2u);
    EXPECT_EQ(left.height, 4u);
    // The top left texel comes from source (3, 0), the right end of the top row.
    EXPECT_EQ(left.at(0, 0)[0], 3.f);
    EXPECT_EQ(left.at(0, 0)[1], 0.f);
    const Image right = download(TextureHolder::Rotate90(four_by_two, Rotate90Mode::right));
    EXPECT_EQ(right.at(0, 0)[0], 0.f);
    // After the clockwise turn the first texel is source (0, 1), the start of the bottom row.
    EXPECT_EQ(right.at(0, 0)[1], 1.f);

    // Margins are floored after scaling: 0.15 of 10 texels is 1 texel.
    const auto ten = upload(queue, coordinates(10, 4));
    // Each margin is floored on its own: 0.15 * 10 gives 1 and 0.25 * 10 = 2.5 gives 2, so 7
    // columns stay. Adding the margins first would remove 0.4 * 10 = 4 and leave 6.
    const Image cropped = download(TextureHolder::Crop(ten, 0.15f, 0.25f, 0.f, 0.f));
    EXPECT_EQ(cropped.width, 10u - (1 + 2));
    EXPECT_EQ(cropped.at(0, 0)[0], 1.f);

    // Nothing left: an empty pointer and no texture.
    EXPECT_EQ(TextureHolder::Crop(upload(queue, coordinates(100, 4)), 0.5f, 0.5f, 0.f, 0.f), nullptr);
    // Margins that add up to exactly the whole side are a valid request with an empty result. Only
    // a sum above the whole throws, as the refusal test below checks.
    EXPECT_EQ(TextureHolder::Crop(ten, 0.f, 0.f, 0.5f, 0.5f), nullptr);
}

// "kernel_crop" over a canvas larger than its source, at an origin that puts
// the source inside it: the texels whose position lies outside the source
// keep what the canvas held, so a picture is placed at an offset.
TEST_F(TextureOperations, CropKernelLeavesTexelsOutsideItsSourceAsTheyWere) {
    const void* queue = make_queue();
    const auto source = upload(queue, coordinates(3, 2));
    // The fill of 7 occurs nowhere in the 3 x 2 source, so a canvas texel that was overwritten
    // cannot pass for an untouched one.
    Image canvas{6, 4, std::vector<float>(6 * 4 * 4, 7.f)};
    const auto placed = upload(queue, canvas);
    Kernel crop(queue, "kernel_crop", source, placed, true, "");
    crop.setup_handler = [](CommandEncoder& encoder) {
        // The origin is added to the canvas position to get the source position, so a negative
        // origin moves the picture right and down: with (-2, -1), canvas texel (2, 1) reads source
        // (0, 0).
        encoder.set(-2, 2);
        encoder.set(-1, 3);
        return CommandEncoder::Size{};
    };
    crop.process();
    const Image result = download(placed);
    for (size_t y = 0; y < 4; ++y)
        for (size_t x = 0; x < 6; ++x) {
            // The 3 x 2 source placed at (2, 1) covers columns 2 to 4 and rows 1 to 2.
            const bool inside = x >= 2 && x < 5 && y >= 1 && y < 3;
            const float* t = result.at(x, y);
            if (inside) {
                EXPECT_EQ(t[0], float(x - 2)) << x << "," << y;
                EXPECT_EQ(t[1], float(y - 1)) << x << "," << y;
            } else {
                EXPECT_EQ(std::vector<float>(t, t + 4), std::vector<float>(4, 7.f)) << x << "," << y;
            }
        }
}

TEST_F(TextureOperations, ImpossibleRequestsAreRefused) {
    const void* queue = make_queue();
    const auto texture = upload(queue, coordinates(100, 50));
    // Margins that together exceed the image would underflow the new size.
    EXPECT_THROW(TextureHolder::Crop(texture, 0.6f, 0.5f, 0.f, 0.f), std::invalid_argument);
    EXPECT_THROW(TextureHolder::Crop(texture, 0.f, 0.f, 0.7f, 0.4f), std::invalid_argument);
    EXPECT_THROW(TextureHolder::Crop(texture, -0.1f, 0.f, 0.f, 0.f), std::invalid_argument);
    // NaN makes every ordered comparison false, so a range check that only looks for values too
    // small or too large would let it pass.
    EXPECT_THROW(TextureHolder::Crop(texture, NAN, 0.f, 0.f, 0.f), std::invalid_argument);
    // A cast can put any small integer into the enum, so the value has to be refused at run time.
    EXPECT_THROW(TextureHolder::Rotate90(texture, static_cast<Rotate90Mode>(3)), std::invalid_argument);
    EXPECT_THROW(TextureHolder::Flip(nullptr, FlipMode::vertical), std::invalid_argument);

    // Floats and unsigned integers have no scale in common: neither becomes the other.
    TextureDesc bytes;
    bytes.width = bytes.height = 4;
    bytes.pixel_format = TextureDesc::rgba8uint;
    EXPECT_THROW(TextureHolder::Flip(TextureHolder::Make(queue, bytes), FlipMode::vertical, TextureDesc::rgba32float),
                 std::invalid_argument);
    EXPECT_THROW(TextureHolder::Flip(texture, FlipMode::vertical, TextureDesc::rgba16uint), std::invalid_argument);
    EXPECT_THROW(TextureHolder::Rotate90(texture, Rotate90Mode::left, static_cast<TextureDesc::PixelFormat>(7)),
                 std::invalid_argument);

    // These operations work on flat images; a texture with depth must be refused, not processed
    // one slice deep.
    TextureDesc volume;
    volume.width = volume.height = volume.depth = 4;
    volume.type = TextureDesc::i3d;
    EXPECT_THROW(TextureHolder::Flip(TextureHolder::Make(queue, volume), FlipMode::vertical), std::invalid_argument);
}

TEST_F(TextureOperations, RequestedPixelFormatKeepsTheSizeRules) {
    const void* queue = make_queue(0);  // stores half floats in 16-bit channels
    const auto texture = upload(queue, coordinates(8, 4));
    const auto turned = TextureHolder::Rotate90(texture, Rotate90Mode::left, TextureDesc::rgba16float);
    EXPECT_EQ(turned->get_pixel_format(), TextureDesc::rgba16float);
    EXPECT_EQ(turned->get_width(), 4u);
    EXPECT_EQ(turned->get_height(), 8u);
    // get_length counts bytes and a half takes two: 4 * 8 texels of 4 channels are 128 halves in
    // 256 bytes.
    std::vector<uint16_t> halves(turned->get_length() / 2);
    ASSERT_EQ(turned->get_bytes(halves.data(), turned->get_length()).code(), 0);
    // Texel (0, 0) is the source's (7, 0); texel (1, 2) the source's (5, 1).
    EXPECT_EQ(half_to_float(halves[0]), 7.f);
    // Texel (1, 2) in rows of 4 starts at half (2 * 4 + 1) * 4 = 36. The turn reads source column
    // 7 - 2 = 5 and row 1, which are its red and green values.
    EXPECT_EQ(half_to_float(halves[(2 * 4 + 1) * 4 + 0]), 5.f);
    EXPECT_EQ(half_to_float(halves[(2 * 4 + 1) * 4 + 1]), 1.f);
    // With no format requested, the crop keeps the half format of its source instead of falling
    // back to 32-bit floats.
    EXPECT_EQ(TextureHolder::Crop(turned, 0.25f, 0.f, 0.f, 0.f)->get_pixel_format(), TextureDesc::rgba16float);
}

// Integer textures go through the integer twins of the kernels: channel values
// are copied as they are, and saturate where the result's channels are narrower.
TEST_F(TextureOperations, IntegerTexturesKeepTheirValues) {
    const void* queue = make_queue();
    const size_t width = 6, height = 3;
    auto value = [](size_t x, size_t y, int channel) -> uint32_t {
        // The channels are chosen to reach the limits: the third passes 255 but fits 16 bits (2300
        // at most), and the fourth, from 70000 up, fits only 32 bits.
        const uint32_t values[4] = {uint32_t(x), uint32_t(y), uint32_t(x * 60 + y * 1000), 70000u + uint32_t(x)};
        return values[channel];
    };
    auto bytes_of = [](TextureDesc::PixelFormat format) -> size_t {
        return format == TextureDesc::rgba8uint ? 1 : format == TextureDesc::rgba16uint ? 2 : 4;
    };
    auto saturated = [&](uint32_t v, TextureDesc::PixelFormat format) -> uint32_t {
        const size_t bytes = bytes_of(format);
        // Four-byte channels return early because shifting a 32-bit value by 32 is undefined.
        // Otherwise the limit is 255 or 65535, so 70000 becomes 65535 in 16 bits.
        return bytes == 4 ? v : std::min<uint32_t>(v, (1u << (8 * bytes)) - 1u);
    };
    auto pack = [&](TextureDesc::PixelFormat format) {
        const size_t bytes = bytes_of(format);
        std::vector<uint8_t> data(width * height * 4 * bytes);
        for (size_t y = 0; y < height; ++y)
            for (size_t x = 0; x < width; ++x)
                for (int ch = 0; ch < 4; ++ch) {
                    // Saturating comes before the copy, which takes only the low bytes: 70000 cut
                    // to 16 bits would be stored as 4464 instead of 65535.
                    const uint32_t v = saturated(value(x, y, ch), format);
                    std::memcpy(&data[((y * width + x) * 4 + ch) * bytes], &v, bytes);  // little-endian host
                }
        return data;
    };
    auto unpack = [&](const std::shared_ptr<TextureHolder>& texture, size_t x, size_t y, int ch) {
        const size_t bytes = bytes_of(texture->get_pixel_format());
        std::vector<uint8_t> data(texture->get_length());
        EXPECT_EQ(texture->get_bytes(data.data(), data.size()).code(), 0);
        // Starts at zero because a narrow channel fills only the low bytes of v.
        uint32_t v = 0;
        // Rows are counted with the texture's own width, since a quarter turn swaps the sides and
        // a crop narrows them.
        std::memcpy(&v, &data[((y * texture->get_width() + x) * 4 + ch) * bytes], bytes);
        return v;
    };
    // Covers equal formats, narrowing, where values saturate, and widening, where they must arrive
    // unchanged.
    const struct {
        TextureDesc::PixelFormat source, result;
    } formats[] = {
        {TextureDesc::rgba8uint, TextureDesc::rgba8uint},   {TextureDesc::rgba16uint, TextureDesc::rgba16uint},
        {TextureDesc::rgba32uint, TextureDesc::rgba32uint}, {TextureDesc::rgba32uint, TextureDesc::rgba8uint},
        {TextureDesc::rgba32uint, TextureDesc::rgba16uint}, {TextureDesc::rgba8uint, TextureDesc::rgba32uint},
    };
    for (const auto& f : formats) {
        SCOPED_TRACE(std::to_string(int(f.source)) + " to " + std::to_string(int(f.result)));
        TextureDesc desc;
        desc.width = width;
        desc.height = height;
        desc.pixel_format = f.source;
        const auto data = pack(f.source);
        const auto texture = TextureHolder::Make(queue, desc, data.data());
        const struct {
            std::shared_ptr<TextureHolder> result;
            std::function<std::pair<size_t, size_t>(size_t, size_t)> from;
        } operations[] = {
            {TextureHolder::Crop(texture, 0.5f, 0.f, 1.f / 3.f, 0.f, f.result),
             [](size_t x, size_t y) {
                 // Left 0.5 * 6 removes 3 columns and top 1/3 * 3 removes 1 row, so the result is
                 // 3 x 2 and starts at source (3, 1).
                 return std::pair{x + 3, y + 1};
             }},
            {TextureHolder::Flip(texture, FlipMode::horizontal | FlipMode::vertical, f.result),
             [&](size_t x, size_t y) {
                 return std::pair{width - 1 - x, height - 1 - y};
             }},
            {TextureHolder::Rotate90(texture, Rotate90Mode::left, f.result),
             [&](size_t x, size_t y) {
                 return std::pair{width - 1 - y, x};
             }},
        };
        for (const auto& op : operations) {
            ASSERT_TRUE(op.result);
            EXPECT_EQ(op.result->get_pixel_format(), f.result);
            for (size_t y = 0; y < op.result->get_height(); ++y)
                for (size_t x = 0; x < op.result->get_width(); ++x) {
                    const auto [sx, sy] = op.from(x, y);
                    // The expected value saturates twice, first as pack stored it and then for the
                    // result. From 8 to 32 bits the fourth channel stays 255: widening does not
                    // bring 70000 back.
                    for (int ch = 0; ch < 4; ++ch)
                        ASSERT_EQ(unpack(op.result, x, y, ch),
                                  saturated(saturated(value(sx, sy, ch), f.source), f.result))
                            << x << "," << y << " channel " << ch;
                }
        }
    }
    // Without a format the result keeps the source's.
    TextureDesc desc;
    desc.width = width;
    desc.height = height;
    desc.pixel_format = TextureDesc::rgba16uint;
    const auto data = pack(desc.pixel_format);
    const auto turned = TextureHolder::Rotate90(TextureHolder::Make(queue, desc, data.data()), Rotate90Mode::right);
    EXPECT_EQ(turned->get_pixel_format(), TextureDesc::rgba16uint);
    // Turned right, the first texel is source (0, 2). Its fourth channel, 70000, was already
    // stored as 65535.
    EXPECT_EQ(unpack(turned, 0, 0, 3), 65535u);
    EXPECT_EQ(unpack(turned, 0, 0, 1), height - 1);
}

// The pass kernel's resampling, computed on the host as the device code does
// it: position gid / (destination - 1) * (source - 1), shifted by -0.1, then a
// bilinear mix of the four texels around it (edge texels repeat outside).
float pass_reference(const Image& source, size_t dw, size_t dh, size_t x, size_t y, int channel) {
    // Both destination sides must exceed 1, or this divides by zero. Going from 100 to 200
    // columns, x = 0 lands on -0.1 and x = 199 on 99 - 0.1 = 98.9.
    const float cx = float(x) / float(dw - 1) * float(source.width - 1) - 0.1f;
    const float cy = float(y) / float(dh - 1) * float(source.height - 1) - 0.1f;
    // Floor and not a cast, which would round towards zero: -0.1 must give cell -1 with weight
    // 0.9, not cell 0 with weight -0.1.
    const float u = std::floor(cx), v = std::floor(cy);
    const float px = cx - u, py = cy - v;
    auto texel = [&](float tx, float ty) {
        // Clamping repeats the edge: column -1 becomes 0, so both neighbours are the same texel
        // and the mix returns it unchanged.
        const long ix = std::clamp(long(tx), 0L, long(source.width) - 1);
        const long iy = std::clamp(long(ty), 0L, long(source.height) - 1);
        return source.at(size_t(ix), size_t(iy))[channel];
    };
    const float top = texel(u, v) + (texel(u + 1, v) - texel(u, v)) * px;
    const float bottom = texel(u, v + 1) + (texel(u + 1, v + 1) - texel(u, v + 1)) * px;
    return top + (bottom - top) * py;
}

TEST_F(TextureOperations, PassCopiesAtEqualSizeAndResamplesOtherwise) {
    const void* queue = make_queue();
    // A fixed seed repeats the same picture on each run, and random texels make neighbours differ,
    // so a wrong position or weight shows up in the result.
    std::mt19937 random(7);
    std::uniform_real_distribution<float> unit(0.f, 1.f);
    Image source{100, 50, std::vector<float>(100 * 50 * 4)};
    for (float& v : source.texels) v = unit(random);
    const auto texture = upload(queue, source);

    TextureDesc same;
    same.width = 100;
    same.height = 50;
    const auto copy = TextureHolder::Make(queue, same);
    std::make_shared<PassKernel>(queue, texture, copy, true, "")->process();
    // Exact equality shows that the -0.1 shift plays no part at equal size; resampling would have
    // blended neighbours.
    EXPECT_EQ(download(copy).texels, source.texels);

    // One size enlarges and one shrinks, the second by ratios that are not whole numbers.
    for (auto [w, h] : {std::pair<size_t, size_t>{200, 100}, {33, 17}}) {
        SCOPED_TRACE(testing::Message() << w << "x" << h);
        TextureDesc other = same;
        other.width = w;
        other.height = h;
        const auto resized = TextureHolder::Make(queue, other);
        std::make_shared<PassKernel>(queue, texture, resized, true, "")->process();
        const Image image = download(resized);
        for (size_t y = 0; y < h; ++y)
            for (size_t x = 0; x < w; ++x)
                for (int ch = 0; ch < 4; ++ch)
                    ASSERT_NEAR(image.at(x, y)[ch], pass_reference(source, w, h, x, y, ch), 1e-5f)
                        << x << "," << y << " channel " << ch;
    }

    // The first corner repeats the source's first texel; the far corner is not
    // the source's last texel: the -0.1 shift mixes in its neighbours with
    // weights 0.01, 0.09, 0.09 and 0.81.
    TextureDesc enlarged = same;
    enlarged.width = 200;
    enlarged.height = 100;
    const auto large = TextureHolder::Make(queue, enlarged);
    std::make_shared<PassKernel>(queue, texture, large, true, "")->process();
    const Image image = download(large);
    EXPECT_EQ(image.at(0, 0)[0], source.at(0, 0)[0]);
    // The far corner lands on (98.9, 48.9), so column 98 and row 48 weigh 0.1 each, column 99 and
    // row 49 weigh 0.9, and the products give the four factors.
    const float far = 0.01f * source.at(98, 48)[0] + 0.09f * source.at(99, 48)[0] + 0.09f * source.at(98, 49)[0] +
                      0.81f * source.at(99, 49)[0];
    EXPECT_NEAR(image.at(199, 99)[0], far, 1e-5f);
    // Guards the shift itself: without it the corner would land exactly on (99, 49) and return
    // that texel.
    EXPECT_NE(image.at(199, 99)[0], source.at(99, 49)[0]);
}

}  // namespace
}  // namespace vorlance
