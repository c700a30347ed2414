// The compiled-in gate and perforation frames: the 42 tables with their frame
// counts and sizes, the PNG form, and decoded frames checked for the gate
// opening, its corner radii and soft edge, and the perforation hole layout.

#include <gtest/gtest.h>
#include <opencv2/core.hpp>
#include <opencv2/imgcodecs.hpp>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <ostream>
#include <string>
#include <vector>

#include "PackedTable.h"
#include "PngChunks.h"
#include "vorlance/data/GateFrames.h"

namespace vorlance::data {
namespace {

using testing::read_png_info;

enum class Kind { Normal, Sharp, Rounded, Empty, HolesBlack, HolesWhite };

struct Opening {
    int x0, y0, x1, y1;  // corner0 and corner2 of the format's gate geometry
};

struct Hole {
    int col0, col1, row0, row1;  // rows may run past the strip's end and wrap
};

struct Format {
    const char* id;
    int width, height;
    Opening opening;
    int strip_width;
    std::vector<Hole> holes;
};

const std::vector<Format>& formats() {
    static const std::vector<Format> f = {
        {"super_8mm_133", 4096, 2254, {780, 50, 3640, 2204}, 1077, {{266, 855, 778, 1513}}},
        {"standard_16mm_137", 4096, 2254, {620, 50, 3490, 2204}, 663, {{99, 565, 2076, 2254 + 199}}},
        {"super_16mm_166", 4420, 2254, {580, 50, 4260, 2204}, 663, {{99, 565, 2076, 2254 + 199}}},
        {"ultra_16mm_185", 4096, 2254, {380, 200, 3740, 2050}, 663, {{99, 565, 2076, 2254 + 199}}},
        {"academy_super_35mm_137",
         4096,
         2254,
         {620, 50, 3490, 2204},
         791,
         {{226, 559, 173, 395}, {226, 559, 735, 957}, {226, 559, 1293, 1515}, {226, 559, 1854, 2076}}},
        {"widescreen_35mm_185",
         4096,
         1654,
         {624, 36, 3490, 1616},
         790,
         {{226, 558, 154, 376}, {226, 558, 714, 936}, {226, 558, 1272, 1494}}},
        {"ultra_panavision_65mm_276",
         8400,
         2808,
         {590, 50, 7800, 2750},
         790,
         {{226, 559, 175, 397},
          {226, 559, 736, 958},
          {226, 559, 1296, 1518},
          {226, 559, 1854, 2076},
          {226, 559, 2416, 2638}}},
    };
    return f;
}

struct TableCase {
    std::size_t position;  // 0-41
    std::string name;
    const Format* format;
    Kind kind;
};

std::vector<TableCase> table_cases() {
    static const char* const items[] = {"neat_normal", "neat_sharp", "neat_rounded", "empty", "a", "b"};
    std::vector<TableCase> out;
    for (const auto& f : formats())
        for (int i = 0; i < 6; ++i)
            out.push_back({out.size(),
                           std::string(i < 4 ? "gate_frames_" : "perforation_frames_") + f.id + "_" + items[i], &f,
                           static_cast<Kind>(i)});
    return out;
}

cv::Mat decode(const EncodedImage& png) {
    return cv::imdecode(cv::Mat(1, static_cast<int>(png.size()), CV_8U, const_cast<std::uint8_t*>(png.data())),
                        cv::IMREAD_UNCHANGED);
}

// OpenCV decodes RGBA into BGRA; alpha is channel 3 either way.
int alpha(const cv::Mat& m, int x, int y) {
    return m.at<cv::Vec4b>(y, x)[3];
}

TEST(GateFrames, FortyTwoTablesInFormatOrderHolding357Frames) {
    const auto& tables = gate_frame_tables();
    const auto cases = table_cases();
    ASSERT_EQ(tables.size(), cases.size());
    std::size_t frames = 0;
    for (const auto& c : cases) {
        EXPECT_EQ(tables[c.position].name, c.name);
        const FrameTable& t = tables[c.position].table();
        EXPECT_EQ(t.size(), c.kind == Kind::Empty ? 1u : 10u) << c.name;
        frames += t.size();
    }
    EXPECT_EQ(frames, 357u);
    // The named accessors and the list reach the same tables.
    EXPECT_EQ(&tables[0].table(), &gate_frames_super_8mm_133_neat_normal());
    EXPECT_EQ(&tables[41].table(), &perforation_frames_ultra_panavision_65mm_276_b());
}

TEST(GateFrames, EveryFrameIsAnRgbaPngOfItsTableSize) {
    for (const auto& c : table_cases()) {
        const int width = c.kind >= Kind::HolesBlack ? c.format->strip_width : c.format->width;
        for (const auto& frame : gate_frame_tables()[c.position].table()) {
            SCOPED_TRACE(c.name);
            const auto info = read_png_info(frame);
            ASSERT_TRUE(info.signature_ok);
            EXPECT_TRUE(info.complete);
            EXPECT_TRUE(info.all_crcs_ok());
            EXPECT_EQ(info.width, static_cast<std::uint32_t>(width));
            EXPECT_EQ(info.height, static_cast<std::uint32_t>(c.format->height));
            EXPECT_EQ(info.bit_depth, 8);
            EXPECT_EQ(info.colour_type, 6);
            EXPECT_EQ(info.interlace, 0);
            EXPECT_EQ(info.count("pHYs"), 1);
            EXPECT_GE(info.count("tEXt"), 1);
            for (const char* colour_chunk : {"gAMA", "iCCP", "sRGB", "cHRM"}) EXPECT_EQ(info.count(colour_chunk), 0);
        }
    }
}

// Tables that show the same picture hold equal bytes but remain separate
// tables.
TEST(GateFrames, TablesOfEqualPicturesAreEqualCopies) {
    const std::pair<const FrameTable& (*)(), const FrameTable& (*)()> equal[] = {
        {gate_frames_standard_16mm_137_neat_normal, gate_frames_academy_super_35mm_137_neat_normal},
        {gate_frames_standard_16mm_137_neat_sharp, gate_frames_academy_super_35mm_137_neat_sharp},
        {gate_frames_standard_16mm_137_neat_rounded, gate_frames_academy_super_35mm_137_neat_rounded},
        {perforation_frames_standard_16mm_137_a, perforation_frames_super_16mm_166_a},
        {perforation_frames_standard_16mm_137_a, perforation_frames_ultra_16mm_185_a},
        {perforation_frames_standard_16mm_137_b, perforation_frames_super_16mm_166_b},
        {perforation_frames_standard_16mm_137_b, perforation_frames_ultra_16mm_185_b},
    };
    for (const auto& [a, b] : equal) {
        EXPECT_TRUE(a() == b());
        EXPECT_NE(&a(), &b());
    }
    // Ten different variants in a table.
    const FrameTable& t = gate_frames_super_8mm_133_neat_sharp();
    for (std::size_t i = 1; i < t.size(); ++i) EXPECT_FALSE(t[i] == t[0]) << i;
}

// Test names and failure messages show the table's name, not the record's bytes.
void PrintTo(const TableCase& c, std::ostream* os) {
    *os << c.name;
}

class DecodedTable : public ::testing::TestWithParam<TableCase> {};

// Edge position where alpha crosses 128 walking from (x, y) by (dx, dy).
int crossing(const cv::Mat& m, int x, int y, int dx, int dy, bool to_transparent) {
    for (int s = 0; x >= 0 && y >= 0 && x < m.cols && y < m.rows; ++s, x += dx, y += dy)
        if ((alpha(m, x, y) < 128) == to_transparent) return s;
    return -1;
}

void check_gate(const cv::Mat& m, const Format& f, Kind kind) {
    const Opening& o = f.opening;
    const int cx = (o.x0 + o.x1) / 2, cy = (o.y0 + o.y1) / 2;
    cv::Mat channels[4];
    cv::split(m, channels);
    for (int c = 0; c < 3; ++c) EXPECT_EQ(cv::countNonZero(channels[c]), 0) << "gate colour is black";
    // Opaque all round, transparent inside.
    for (auto [x, y] : {std::pair{0, 0},
                        {f.width - 1, 0},
                        {0, f.height - 1},
                        {f.width - 1, f.height - 1},
                        {o.x0 - 40, cy},
                        {o.x1 + 40, cy},
                        {cx, std::max(0, o.y0 - 40)},
                        {cx, std::min(f.height - 1, o.y1 + 40)}})
        EXPECT_EQ(alpha(m, x, y), 255) << x << ", " << y;
    for (auto [x, y] : {std::pair{cx, cy}, {o.x0 + 40, cy}, {o.x1 - 40, cy}, {cx, o.y0 + 40}, {cx, o.y1 - 40}})
        EXPECT_EQ(alpha(m, x, y), 0) << x << ", " << y;
    // The opening's edges lie on the geometry's corners, to within 15 pixels.
    EXPECT_NEAR(crossing(m, 0, cy, 1, 0, true), o.x0, 15);
    EXPECT_NEAR(f.width - 1 - crossing(m, f.width - 1, cy, -1, 0, true), o.x1, 15);
    EXPECT_NEAR(crossing(m, cx, 0, 0, 1, true), o.y0, 15);
    EXPECT_NEAR(f.height - 1 - crossing(m, cx, f.height - 1, 0, -1, true), o.y1, 15);
    // A soft edge: partial alpha over about 6 to 20 pixels across the left edge.
    int partial = 0;
    for (int x = o.x0 - 40; x < o.x0 + 40; ++x) partial += alpha(m, x, cy) > 0 && alpha(m, x, cy) < 255;
    EXPECT_GE(partial, 5);
    EXPECT_LE(partial, 22);
    // Rounded corners: on the diagonal from a corner of the opening, the edge
    // of a rounded corner of radius r lies r (1 - 1/sqrt 2) in along each axis.
    const double lo = kind == Kind::Sharp ? 15 : kind == Kind::Normal ? 70 : 190;
    const double hi = kind == Kind::Sharp ? 55 : kind == Kind::Normal ? 100 : 330;
    const struct {
        int x, y, dx, dy;
    } corners[] = {{o.x0, o.y0, 1, 1}, {o.x1, o.y0, -1, 1}, {o.x0, o.y1, 1, -1}, {o.x1, o.y1, -1, -1}};
    for (const auto& c : corners) {
        const int s = crossing(m, c.x, c.y, c.dx, c.dy, true);
        const double radius = s / (1 - 1 / std::sqrt(2.0));
        EXPECT_GE(radius, lo - 20) << "corner " << c.x << ", " << c.y;
        EXPECT_LE(radius, hi + 20) << "corner " << c.x << ", " << c.y;
    }
}

void check_strip(const cv::Mat& m, const Format& f, bool white) {
    const int level = white ? 255 : 0;
    // Only the holes are opaque, in the hole colour.
    for (const Hole& h : f.holes) {
        const int mid_x = (h.col0 + h.col1) / 2, mid_y = ((h.row0 + h.row1) / 2) % f.height;
        const auto p = m.at<cv::Vec4b>(mid_y, mid_x);
        EXPECT_EQ(p[3], 255);
        EXPECT_EQ(p[0], level);
        EXPECT_EQ(p[1], level);
        EXPECT_EQ(p[2], level);
        // Across the strip, on its middle row, the hole spans its columns to
        // within 10 pixels.
        EXPECT_NEAR(crossing(m, 0, mid_y, 1, 0, false), h.col0, 10);
        EXPECT_NEAR(m.cols - 1 - crossing(m, m.cols - 1, mid_y, -1, 0, false), h.col1, 10);
    }
    // Beside the holes the strip is clear.
    for (int y = 0; y < m.rows; y += 97) {
        EXPECT_EQ(alpha(m, 5, y), 0) << y;
        EXPECT_EQ(alpha(m, m.cols - 5, y), 0) << y;
    }
    // Down the middle column: the runs of opaque rows are the holes.
    const int x = (f.holes[0].col0 + f.holes[0].col1) / 2;
    std::vector<std::pair<int, int>> runs;
    for (int y = 0; y < m.rows; ++y) {
        const bool on = alpha(m, x, y) >= 128;
        if (on && (runs.empty() || runs.back().second != y - 1))
            runs.push_back({y, y});
        else if (on)
            runs.back().second = y;
    }
    std::vector<std::pair<int, int>> expected;
    for (const Hole& h : f.holes) {
        if (h.row1 > f.height) {  // cut by the frame line
            expected.push_back({0, h.row1 - f.height});
            expected.push_back({h.row0, f.height - 1});
        } else {
            expected.push_back({h.row0, h.row1});
        }
    }
    std::sort(expected.begin(), expected.end());
    ASSERT_EQ(runs.size(), expected.size());
    for (std::size_t i = 0; i < runs.size(); ++i) {
        EXPECT_NEAR(runs[i].first, expected[i].first, 10) << "hole run " << i;
        EXPECT_NEAR(runs[i].second, expected[i].second, 10) << "hole run " << i;
    }
}

TEST_P(DecodedTable, FrameShowsItsPicture) {
    const TableCase& c = GetParam();
    const FrameTable& table = gate_frame_tables()[c.position].table();
    // One variant per table, a different one from table to table.
    const EncodedImage& frame = table[c.position % table.size()];
    const cv::Mat m = decode(frame);
    ASSERT_FALSE(m.empty());
    ASSERT_EQ(m.type(), CV_8UC4);
    const int width = c.kind >= Kind::HolesBlack ? c.format->strip_width : c.format->width;
    ASSERT_EQ(m.cols, width);
    ASSERT_EQ(m.rows, c.format->height);
    switch (c.kind) {
        case Kind::Empty: {
            cv::Mat channels[4];
            cv::split(m, channels);
            EXPECT_EQ(cv::countNonZero(channels[3]), 0);
            for (int ch = 0; ch < 3; ++ch) EXPECT_EQ(cv::countNonZero(channels[ch] != 255), 0);
            break;
        }
        case Kind::HolesBlack:
        case Kind::HolesWhite:
            check_strip(m, *c.format, c.kind == Kind::HolesWhite);
            break;
        default:
            check_gate(m, *c.format, c.kind);
    }
}

std::string case_name(const ::testing::TestParamInfo<TableCase>& info) {
    return info.param.name;
}

INSTANTIATE_TEST_SUITE_P(AllTables, DecodedTable, ::testing::ValuesIn(table_cases()), case_name);

// The variants of a gate table differ only along the edge of the opening, by
// a few pixels; the variants of a format's two perforation tables have the
// same holes.
TEST(GateFrames, VariantsWanderOnlyAlongTheEdge) {
    const Format& f = formats()[0];
    const FrameTable& t = gate_frames_super_8mm_133_neat_normal();
    const cv::Mat a = decode(t[2]), b = decode(t[7]);
    cv::Mat alpha_a, alpha_b, diff;
    cv::extractChannel(a, alpha_a, 3);
    cv::extractChannel(b, alpha_b, 3);
    cv::absdiff(alpha_a, alpha_b, diff);
    ASSERT_GT(cv::countNonZero(diff), 0);
    // Every differing pixel lies within 30 pixels of the opening's edge.
    const Opening& o = f.opening;
    std::vector<cv::Point> where;
    cv::findNonZero(diff, where);
    for (const auto& p : where) {
        const int dx = std::min(std::abs(p.x - o.x0), std::abs(p.x - o.x1));
        const int dy = std::min(std::abs(p.y - o.y0), std::abs(p.y - o.y1));
        const bool near_vertical_edge = dx <= 30 && p.y > o.y0 - 30 && p.y < o.y1 + 30;
        const bool near_horizontal_edge = dy <= 30 && p.x > o.x0 - 30 && p.x < o.x1 + 30;
        ASSERT_TRUE(near_vertical_edge || near_horizontal_edge) << p.x << ", " << p.y;
    }
    // The edge moves by a few pixels only.
    const int cy = (o.y0 + o.y1) / 2;
    for (int y : {cy - 500, cy, cy + 500})
        EXPECT_LE(std::abs(crossing(a, 0, y, 1, 0, true) - crossing(b, 0, y, 1, 0, true)), 12) << y;

    for (std::size_t v : {0u, 9u}) {
        const cv::Mat black = decode(perforation_frames_academy_super_35mm_137_a()[v]);
        const cv::Mat white = decode(perforation_frames_academy_super_35mm_137_b()[v]);
        cv::Mat alpha_black, alpha_white;
        cv::extractChannel(black, alpha_black, 3);
        cv::extractChannel(white, alpha_white, 3);
        EXPECT_EQ(cv::countNonZero(alpha_black != alpha_white), 0) << "variant " << v;
    }
}

TEST(GateFrames, GeneratorRedrawsTheSameTable) {
    const char* tmp = std::getenv("VORLANCE_TEST_TMP");
    ASSERT_NE(tmp, nullptr);
    const std::string dir = tmp;
    ASSERT_EQ(std::system(("mkdir -p '" + dir + "'").c_str()), 0);
    const std::string out = dir + "/perforation.pack";
    ASSERT_EQ(std::system(("'" VORLANCE_GEN_GATE_FRAMES "' perforation_frames_widescreen_35mm_185_b '" + out + "' '" +
                           out + ".txt'")
                              .c_str()),
              0);
    std::ifstream in(out, std::ios::binary);
    const std::vector<std::uint8_t> bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    EXPECT_TRUE(detail::unpack_table(bytes.data(), bytes.data() + bytes.size(), "redrawn") ==
                perforation_frames_widescreen_35mm_185_b());
}

}  // namespace
}  // namespace vorlance::data
