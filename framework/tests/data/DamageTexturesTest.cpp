// The compiled-in damage textures: counts, sizes and order of the groups, the
// PNG form (8-bit RGB, one IDAT), and what the pictures show, decoded with
// OpenCV as the patch repository decodes them.

#include <gtest/gtest.h>
#include <opencv2/imgcodecs.hpp>

#include <algorithm>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <set>
#include <string>

#include "PackedTable.h"
#include "PngChunks.h"
#include "vorlance/data/DamageTextures.h"

namespace vorlance::data {
namespace {

using testing::read_png_info;

struct GroupCase {
    const char* table;
    const ImageTable& (*images)();
    std::size_t first, last;  // index range, inclusive
    std::uint32_t width, height;
    double lit_min, lit_max;  // share of non-black pixels per picture
};

// The groups in index order, with the share of lit pixels each kind of
// damage may have.
const GroupCase groups[] = {
    {"dust", dust_images, 0, 199, 128, 128, 0.05, 0.30},
    {"dust", dust_images, 200, 399, 16, 16, 0.05, 0.30},
    {"dust", dust_images, 400, 599, 32, 32, 0.05, 0.30},
    {"dust", dust_images, 600, 799, 64, 64, 0.05, 0.30},
    {"hair", hair_images, 0, 199, 128, 128, 0.01, 0.08},
    {"hair", hair_images, 200, 399, 256, 256, 0.01, 0.08},
    {"hair", hair_images, 400, 599, 64, 64, 0.01, 0.08},
    {"scratch", scratch_images, 0, 49, 256, 1024, 0.001, 0.04},
    {"scratch", scratch_images, 50, 99, 64, 128, 0.001, 0.04},
    {"scratch", scratch_images, 100, 149, 128, 256, 0.001, 0.04},
    {"scratch", scratch_images, 150, 199, 128, 512, 0.001, 0.04},
};

TEST(DamageTextures, TablesHoldTheirCounts) {
    EXPECT_EQ(dust_images().size(), 800u);
    EXPECT_EQ(hair_images().size(), 600u);
    EXPECT_EQ(scratch_images().size(), 200u);
    // Built once: every call hands out the same table.
    EXPECT_EQ(&dust_images(), &dust_images());
}

TEST(DamageTextures, EveryEntryIsAnRgbPngOfItsGroupSizeWithOneIdat) {
    for (const auto& g : groups) {
        const ImageTable& table = g.images();
        ASSERT_GT(table.size(), g.last);
        for (std::size_t i = g.first; i <= g.last; ++i) {
            SCOPED_TRACE(std::string(g.table) + " entry " + std::to_string(i));
            const auto info = read_png_info(table[i]);
            ASSERT_TRUE(info.signature_ok);
            EXPECT_TRUE(info.complete);
            EXPECT_TRUE(info.all_crcs_ok());
            EXPECT_EQ(info.chunks.front().type, "IHDR");
            EXPECT_EQ(info.width, g.width);
            EXPECT_EQ(info.height, g.height);
            EXPECT_EQ(info.bit_depth, 8);
            EXPECT_EQ(info.colour_type, 2);
            EXPECT_EQ(info.interlace, 0);
            EXPECT_EQ(info.count("IDAT"), 1);
            EXPECT_EQ(table[i].capacity(), table[i].size());
        }
    }
}

TEST(DamageTextures, NoTwoEntriesAreEqual) {
    std::set<EncodedImage> seen;
    for (auto images : {dust_images, hair_images, scratch_images})
        for (const auto& e : images()) EXPECT_TRUE(seen.insert(e).second);
    EXPECT_EQ(seen.size(), 1600u);
}

// Measures of one decoded picture.
struct Measures {
    bool grey = true;    // red == green == blue everywhere
    int corner_max = 0;  // brightest of the four corner pixels
    int peak = 0;        // brightest pixel
    std::size_t black = 0, lit = 0;
    bool border_lit = false;                                       // any lit pixel in the outermost rows or columns
    int min_x = 1 << 30, max_x = -1, min_y = 1 << 30, max_y = -1;  // lit bounding box
    double mean_x = 0;                                             // mean column of the lit pixels, weighted by value
};

Measures measure(const cv::Mat& m) {
    Measures r;
    double weight = 0;
    for (int y = 0; y < m.rows; ++y)
        for (int x = 0; x < m.cols; ++x) {
            const auto p = m.at<cv::Vec3b>(y, x);
            if (p[0] != p[1] || p[1] != p[2]) r.grey = false;
            const int v = std::max({p[0], p[1], p[2]});
            r.peak = std::max(r.peak, v);
            if (v == 0) {
                ++r.black;
                continue;
            }
            ++r.lit;
            if (x == 0 || y == 0 || x == m.cols - 1 || y == m.rows - 1) r.border_lit = true;
            r.min_x = std::min(r.min_x, x);
            r.max_x = std::max(r.max_x, x);
            r.min_y = std::min(r.min_y, y);
            r.max_y = std::max(r.max_y, y);
            r.mean_x += v * (x + 0.5);
            weight += v;
        }
    if (weight > 0) r.mean_x /= weight;
    for (auto [x, y] : {std::pair{0, 0}, {m.cols - 1, 0}, {0, m.rows - 1}, {m.cols - 1, m.rows - 1}})
        r.corner_max = std::max(r.corner_max, static_cast<int>(m.at<cv::Vec3b>(y, x)[0]));
    return r;
}

TEST(DamageTextures, PicturesShowGreyShapesOnBlack) {
    for (const auto& g : groups) {
        std::size_t black = 0, total = 0;
        for (std::size_t i = g.first; i <= g.last; ++i) {
            SCOPED_TRACE(std::string(g.table) + " entry " + std::to_string(i));
            const auto& png = g.images()[i];
            const cv::Mat m =
                cv::imdecode(cv::Mat(1, static_cast<int>(png.size()), CV_8U, const_cast<std::uint8_t*>(png.data())),
                             cv::IMREAD_UNCHANGED);
            ASSERT_FALSE(m.empty());
            ASSERT_EQ(m.type(), CV_8UC3);
            ASSERT_EQ(m.cols, static_cast<int>(g.width));
            ASSERT_EQ(m.rows, static_cast<int>(g.height));
            const Measures r = measure(m);
            EXPECT_TRUE(r.grey);
            EXPECT_LE(r.corner_max, 8);
            EXPECT_EQ(r.peak, 255);
            const double lit = static_cast<double>(r.lit) / (r.lit + r.black);
            EXPECT_GE(lit, g.lit_min);
            EXPECT_LE(lit, g.lit_max);
            const std::string kind = g.table;
            if (kind == "dust") {
                // One blob that stays inside the frame.
                EXPECT_FALSE(r.border_lit);
            } else if (kind == "hair") {
                // A strand that crosses most of the picture.
                EXPECT_GE(std::max(r.max_x - r.min_x, r.max_y - r.min_y), 0.6 * g.width);
            } else {
                // A nearly vertical line near the middle, over most of the height.
                EXPECT_NEAR(r.mean_x, g.width / 2.0, 0.15 * g.width);
                EXPECT_LE(r.max_x - r.min_x, 0.3 * g.width);
                EXPECT_GE(r.max_y - r.min_y, 0.5 * g.height);
            }
            black += r.black;
            total += r.black + r.lit;
        }
        SCOPED_TRACE(std::string(g.table) + " group from " + std::to_string(g.first));
        const double black_share = static_cast<double>(black) / total;
        EXPECT_GE(black_share, 0.72);
        EXPECT_LE(black_share, 0.98);
    }
}

// The generator's seeds are fixed: drawing a table again gives the same bytes
// as the build embedded (a picture drawn from a shared or thread-dependent
// random state would differ between runs).
TEST(DamageTextures, GeneratorRedrawsTheSameTable) {
    const char* tmp = std::getenv("VORLANCE_TEST_TMP");
    ASSERT_NE(tmp, nullptr);
    std::string dir = tmp;
    ASSERT_EQ(std::system(("mkdir -p '" + dir + "'").c_str()), 0);
    const std::string out = dir + "/scratch_images.pack";
    const std::string command =
        std::string("'") + VORLANCE_GEN_DAMAGE_TEXTURES + "' scratch '" + out + "' '" + out + ".txt'";
    ASSERT_EQ(std::system(command.c_str()), 0);
    std::ifstream in(out, std::ios::binary);
    const std::vector<std::uint8_t> bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    const ImageTable redrawn = detail::unpack_table(bytes.data(), bytes.data() + bytes.size(), "redrawn");
    EXPECT_TRUE(redrawn == scratch_images());
}

}  // namespace
}  // namespace vorlance::data
