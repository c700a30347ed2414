/*
 * Draws a synthetic picture into a float RGBA image and converts such images to and from PNG
 * files. The chart is painted in layers over a grey ground: ramps in the top quarter, colour
 * patches in the middle half and shaded skin strips in the rest, all through one clipped rectangle
 * fill. Pixels are stored row by row without padding, with 0 to 1 covering the full integer range
 * of a file. Writing drops alpha, so a picture written here and read back is opaque.
 */
#include "vorlance/tools/TestChart.h"

#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <opencv2/imgcodecs.hpp>
#include <opencv2/imgproc.hpp>
#include <stdexcept>

namespace vorlance::tools {

namespace {

// The right and bottom edges are exclusive, and the rectangle is clipped to the image. One with no
// width or height paints nothing.
void fill(Image& image, int x0, int y0, int x1, int y1, float r, float g, float b) {
    for (int y = std::max(0, y0); y < std::min(image.height, y1); ++y)
        for (int x = std::max(0, x0); x < std::min(image.width, x1); ++x) {
            float* p = &image.rgba[(static_cast<size_t>(y) * image.width + x) * 4];
            p[0] = r;
            p[1] = g;
            p[2] = b;
            p[3] = 1.f;
        }
}

}  // namespace

// The chart reads this list row by row, six to a row and four rows, so the order is the layout and
// at least 24 entries are needed. The greys at indices 18 to 23 form the bottom row.
const std::vector<std::array<float, 3>>& chart_patch_colours() {
    // Our own choice of everyday colours: two skins, sky, foliage, flowers,
    // then saturated primaries and secondaries, then a six-step grey scale.
    static const std::vector<std::array<float, 3>> colours = {
        {0.45f, 0.32f, 0.26f}, {0.77f, 0.58f, 0.50f}, {0.38f, 0.48f, 0.61f}, {0.34f, 0.42f, 0.26f},
        {0.51f, 0.50f, 0.69f}, {0.40f, 0.74f, 0.67f}, {0.85f, 0.48f, 0.18f}, {0.29f, 0.36f, 0.64f},
        {0.76f, 0.33f, 0.38f}, {0.36f, 0.24f, 0.42f}, {0.62f, 0.73f, 0.25f}, {0.89f, 0.63f, 0.18f},
        {0.17f, 0.24f, 0.58f}, {0.27f, 0.58f, 0.29f}, {0.69f, 0.19f, 0.22f}, {0.93f, 0.78f, 0.12f},
        {0.73f, 0.33f, 0.58f}, {0.00f, 0.52f, 0.63f}, {0.95f, 0.95f, 0.95f}, {0.78f, 0.79f, 0.79f},
        {0.63f, 0.63f, 0.63f}, {0.47f, 0.47f, 0.47f}, {0.33f, 0.33f, 0.33f}, {0.20f, 0.20f, 0.20f},
    };
    return colours;
}

// At the smallest size, 16 x 16, a ramp is still 1 row high, a patch 2 x 2 pixels and a skin strip
// 2 columns wide, so no part of the chart disappears.
Image make_test_chart(int width, int height) {
    if (width < 16 || height < 16) throw std::invalid_argument("a test chart needs at least 16 x 16 pixels");
    Image image;
    image.width = width;
    image.height = height;
    image.rgba.assign(static_cast<size_t>(width) * height * 4, 1.f);
    // This grey stays visible in the gaps between patches and wherever the whole-number divisions
    // below leave pixels over.
    fill(image, 0, 0, width, height, 0.18f, 0.18f, 0.18f);

    // Ramps: neutral, red, green, blue.
    const int ramp_rows = height / 4;
    // At a height of 540 the ramps get 135 rows and each band 33, so 3 rows of background remain
    // under them.
    const int band = std::max(1, ramp_rows / 4);
    for (int k = 0; k < 4; ++k)
        for (int x = 0; x < width; ++x) {
            // Dividing by width - 1 makes the last column exactly 1, so every ramp runs the full
            // range.
            const float t = width > 1 ? static_cast<float>(x) / static_cast<float>(width - 1) : 0.f;
            const float r = k == 0 || k == 1 ? t : 0.f;
            const float g = k == 0 || k == 2 ? t : 0.f;
            const float b = k == 0 || k == 3 ? t : 0.f;
            fill(image, x, k * band, x + 1, (k + 1) * band, r, g, b);
        }

    // The patch grid, with a gap of a tenth of a cell around every patch.
    const int grid_top = ramp_rows;
    const int grid_rows = height / 2;
    // At 960 x 540 a cell is 160 x 67 with gaps of 16 and 6, so the first patch covers columns 16
    // to 143 and rows 141 to 195.
    const int cell_w = width / 6;
    const int cell_h = grid_rows / 4;
    const auto& colours = chart_patch_colours();
    for (int row = 0; row < 4; ++row)
        for (int col = 0; col < 6; ++col) {
            const auto& c = colours[static_cast<size_t>(row * 6 + col)];
            const int gap_x = cell_w / 10;
            const int gap_y = cell_h / 10;
            const int x0 = col * cell_w + gap_x;
            const int y0 = grid_top + row * cell_h + gap_y;
            fill(image, x0, y0, x0 + cell_w - 2 * gap_x, y0 + cell_h - 2 * gap_y, c[0], c[1], c[2]);
        }

    // Skin-like tones, light to deep, each shaded from 110% at the top to 70%
    // at the bottom of the strip, as light falls across a face.
    static const std::array<std::array<float, 3>, 8> skins = {{
        {0.96f, 0.84f, 0.76f},
        {0.92f, 0.76f, 0.66f},
        {0.86f, 0.67f, 0.56f},
        {0.78f, 0.58f, 0.46f},
        {0.69f, 0.49f, 0.37f},
        {0.58f, 0.40f, 0.29f},
        {0.45f, 0.31f, 0.22f},
        {0.33f, 0.22f, 0.16f},
    }};
    // Taking what is left of the height, not another quarter, gives the rows lost to rounding to
    // the skin strips.
    const int skin_top = grid_top + grid_rows;
    const int skin_rows = height - skin_top;
    const int skin_w = width / 8;
    for (int k = 0; k < 8; ++k)
        for (int y = skin_top; y < height; ++y) {
            const float t = skin_rows > 1 ? static_cast<float>(y - skin_top) / static_cast<float>(skin_rows - 1) : 0.f;
            const float shade = 1.1f - 0.4f * t;
            const auto& s = skins[static_cast<size_t>(k)];
            // The last strip runs to the right edge to take up the remainder: at a width of 100
            // the strips are 12 wide and the last one 16. The cap is needed because the lightest
            // tone at 110% would reach 1.056.
            fill(image, k * skin_w, y, k == 7 ? width : (k + 1) * skin_w, y + 1, std::min(1.f, s[0] * shade),
                 std::min(1.f, s[1] * shade), std::min(1.f, s[2] * shade));
        }
    return image;
}

void write_png16(const std::string& path, const Image& image) {
    if (image.width <= 0 || image.height <= 0 ||
        image.rgba.size() != static_cast<size_t>(image.width) * image.height * 4)
        throw std::runtime_error("no image to write to " + path);
    cv::Mat bgr(image.height, image.width, CV_16UC3);
    for (int y = 0; y < image.height; ++y) {
        auto* row = bgr.ptr<cv::Vec3w>(y);
        for (int x = 0; x < image.width; ++x) {
            const float* p = &image.rgba[(static_cast<size_t>(y) * image.width + x) * 4];
            for (int c = 0; c < 3; ++c) {
                // Values that are not finite become 0, so even positive infinity is written as
                // black. The test has to come first because clamp would let a NaN through to the
                // integer conversion.
                const float v = std::isfinite(p[c]) ? std::clamp(p[c], 0.f, 1.f) : 0.f;
                // OpenCV expects blue first, hence the reversed channel index. Rounding is to the
                // nearest step: 0.5 becomes 32767.5 and is stored as 32768.
                row[x][2 - c] = static_cast<uint16_t>(std::lround(v * 65535.f));
            }
        }
    }
    // The name still ends in .png because OpenCV picks the encoder by extension. Being in the same
    // folder lets the rename below replace the target in one step, so a reader never finds a
    // half-written picture at the final path.
    const std::string temporary = path + ".partial.png";
    bool written = false;
    // An exception from the encoder is turned into the same false result as a refused write, so
    // both go through the clean-up below.
    try {
        written = cv::imwrite(temporary, bgr);
    } catch (const cv::Exception&) {
        written = false;
    }
    if (!written || std::rename(temporary.c_str(), path.c_str()) != 0) {
        ::unlink(temporary.c_str());
        throw std::runtime_error("could not write " + path);
    }
}

Image read_png(const std::string& path) {
    // Without this flag OpenCV would reduce the picture to 8-bit BGR, losing 16-bit precision and
    // alpha. A file it cannot read gives an empty matrix.
    cv::Mat decoded = cv::imread(path, cv::IMREAD_UNCHANGED);
    if (decoded.empty()) throw std::runtime_error("could not read the image " + path);
    // Full scale maps to 1 for either depth, 65535 or 255. Zero only marks a depth that is not
    // handled.
    const double scale = decoded.depth() == CV_16U ? 1.0 / 65535.0 : decoded.depth() == CV_8U ? 1.0 / 255.0 : 0.0;
    if (scale == 0.0) throw std::runtime_error("unsupported sample depth in " + path);
    cv::Mat rgba;
    // Grey is repeated into all three colours, and a missing alpha is filled with the full value
    // of the depth, which the scaling below turns into 1.
    switch (decoded.channels()) {
        case 1:
            cv::cvtColor(decoded, rgba, cv::COLOR_GRAY2RGBA);
            break;
        case 3:
            cv::cvtColor(decoded, rgba, cv::COLOR_BGR2RGBA);
            break;
        case 4:
            cv::cvtColor(decoded, rgba, cv::COLOR_BGRA2RGBA);
            break;
        default:
            throw std::runtime_error("unsupported channel count in " + path);
    }
    cv::Mat floats;
    rgba.convertTo(floats, CV_32FC4, scale);
    Image image;
    image.width = floats.cols;
    image.height = floats.rows;
    image.rgba.resize(static_cast<size_t>(image.width) * image.height * 4);
    // Copied row by row because a matrix may pad its rows, while the Image holds them without
    // gaps.
    for (int y = 0; y < image.height; ++y)
        std::copy_n(floats.ptr<float>(y), static_cast<size_t>(image.width) * 4,
                    &image.rgba[static_cast<size_t>(y) * image.width * 4]);
    return image;
}

}  // namespace vorlance::tools
