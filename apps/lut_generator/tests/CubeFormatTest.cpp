// The .cube text without the GPU: the header and the size lines, the number
// formatting, what titles and comments are made into, and what is refused.
#include <gtest/gtest.h>

#include <climits>
#include <cmath>
#include <cstdio>
#include <fstream>
#include <limits>
#include <sstream>
#include <stdexcept>
#include <streambuf>
#include <string>
#include <vector>

#include "GermanLocale.h"
#include "vorlance/lut_generator/CubeFormat.h"

namespace vorlance {
namespace {

// An identity lattice of edge n: point (r, g, b) holds (r, g, b) / (n - 1), alpha 1.
std::vector<float> identity(size_t n) {
    std::vector<float> data;
    for (size_t b = 0; b < n; ++b)
        for (size_t g = 0; g < n; ++g)
            for (size_t r = 0; r < n; ++r) {
                data.insert(data.end(), {float(r) / float(n - 1), float(g) / float(n - 1), float(b) / float(n - 1), 1});
            }
    return data;
}

std::string cube(const std::string& title, const std::string& comment, size_t n, const std::vector<float>& data) {
    std::ostringstream out;
    write_cube_text(out, title, comment, n, data.data(), data.size());
    EXPECT_TRUE(out.good());
    return out.str();
}

const std::string two_point_data =
    "0.000000 0.000000 0.000000\r\n1.000000 0.000000 0.000000\r\n0.000000 1.000000 0.000000\r\n"
    "1.000000 1.000000 0.000000\r\n0.000000 0.000000 1.000000\r\n1.000000 0.000000 1.000000\r\n"
    "0.000000 1.000000 1.000000\r\n1.000000 1.000000 1.000000\r\n";

const std::string two_point_tail =
    "# LUT SIZE 2x2x2, 64, 128\r\n"
    "LUT_3D_SIZE 2\r\n"
    "\r\n"
    "# Data domain\r\n"
    "DOMAIN_MIN 0 0 0\r\n"
    "DOMAIN_MAX 1 1 1\r\n"
    "\r\n"
    "# LUT data points begin\r\n" +
    two_point_data + "#LUT data points end\r\n";

TEST(CubeText, WholeFileWithAndWithoutAComment) {
    const auto data = identity(2);
    // No comment: no comment block and no empty lines for it.
    EXPECT_EQ(cube("Rec.709, Stock 250D: x2", "", 2, data),
              "# Vorlance Core Generator v.1\r\n\r\nTITLE \"Rec.709, Stock 250D: x2\"\r\n" + two_point_tail);
    // A comment: one empty line before it, two after it, CR LF inside it too.
    EXPECT_EQ(cube("T", "#\n# Input: Rec.709\n#\n", 2, data),
              "# Vorlance Core Generator v.1\r\n\r\nTITLE \"T\"\r\n\r\n#\r\n# Input: Rec.709\r\n#\r\n\r\n\r\n" +
                  two_point_tail);
}

TEST(CubeText, SizeLinesAndResolutions) {
    EXPECT_EQ(cube_size_line(17), "# LUT SIZE 17x17x17, 4624, 78608");
    EXPECT_EQ(cube_size_line(33), "# LUT SIZE 33x33x33, 17424, 574992");
    EXPECT_EQ(cube_size_line(65), "# LUT SIZE 65x65x65, 67600, 4394000");

    struct Case {
        int resolution;
        size_t size;
    };
    for (const Case& c :
         {Case{0, 17}, Case{1, 33}, Case{2, 65}, Case{-1, 0}, Case{3, 0}, Case{INT_MIN, 0}, Case{INT_MAX, 0}}) {
        EXPECT_EQ(lut_size_of_resolution(c.resolution), c.size) << c.resolution;
    }
}

TEST(CubeText, ValuesHaveSixDecimalsAndAreNotClamped) {
    struct Case {
        float value;
        const char* text;
    };
    const Case cases[] = {
        {1.0f, "1.000000"},
        {0.5f, "0.500000"},
        {1.2345678f, "1.234568"},
        {0.0f, "0.000000"},
        {-0.0f, "-0.000000"},
        {-0.0000004f, "-0.000000"},  // between -0.0000005 and 0: the sign stays
        {0.0000004f, "0.000000"},
        {0.0000006f, "0.000001"},
        {1.0f / 128, "0.007812"},       // exactly ...125: a tie, rounded to even
        {3.0f / 128, "0.023438"},       // exactly ...375: a tie, rounded to even
        {-0.25f, "-0.250000"},          // below the domain, written as computed
        {1.75f, "1.750000"},            // above it
        {1e10f, "10000000000.000000"},  // never an exponent
        {std::numeric_limits<float>::infinity(), "inf"},
        {std::numeric_limits<float>::quiet_NaN(), "nan"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(cube_value(c.value), c.text) << c.text;
        // printf in the classic locale is the reference for every finite value.
        if (std::isfinite(c.value)) {
            char reference[64];
            std::snprintf(reference, sizeof reference, "%.6f", double(c.value));
            EXPECT_EQ(cube_value(c.value), reference);
        }
    }
    // The same values as data lines: r, g, b and no alpha.
    std::vector<float> data = identity(2);
    data[0] = -0.0000004f;
    data[1] = 1.2345678f;
    data[2] = 1.75f;
    data[3] = 123.0f;  // alpha is never written
    const std::string text = cube("", "", 2, data);
    EXPECT_NE(text.find("\r\n-0.000000 1.234568 1.750000\r\n1.000000 0.000000 0.000000\r\n"), std::string::npos);
    EXPECT_EQ(text.find("123"), std::string::npos);
}

TEST(CubeText, NumbersIgnoreAGermanLocale) {
    const auto data = identity(17);
    const std::string classic = cube("T", "#\n", 17, data);
    cube_testing::GermanLocale german;
    ASSERT_EQ(german.failure(), "");
    char probe[16];
    std::snprintf(probe, sizeof probe, "%.1f", 0.5);
    std::ostringstream grouped;
    grouped << 78608;
    ASSERT_EQ(std::string(probe), "0,5") << "the German locale is not in force";
    ASSERT_EQ(grouped.str(), "78.608");
    EXPECT_EQ(cube_value(0.5f), "0.500000");
    EXPECT_EQ(cube("T", "#\n", 17, data), classic);
}

TEST(CubeText, TitlesAndCommentsCannotAddLines) {
    struct Case {
        const char* given;
        const char* title;
    };
    for (const Case& c : {Case{"Rec.709, Stock 250D: x33", "Rec.709, Stock 250D: x33"},
                          Case{"Film \"Gold\" 200", "Film Gold 200"}, Case{"A\r\nLUT_3D_SIZE 2", "ALUT_3D_SIZE 2"},
                          Case{"\n\r\"", ""}, Case{"Kodachrom\xc3\xa9", "Kodachrom\xc3\xa9"}}) {
        EXPECT_EQ(cube_title(c.given), c.title) << c.given;
    }

    struct CommentCase {
        const char* given;
        const char* block;
    };
    const CommentCase comments[] = {
        {"", ""},
        {"#\n# Input: Rec.709\n#\n", "#\n# Input: Rec.709\n#\n"},
        {"# Film Profile: A\r\n", "# Film Profile: A\n"},
        // A caption that carried a line break: its second half stays a comment.
        {"# Film Profile: A\nLUT_3D_SIZE 2\n#\n", "# Film Profile: A\n# LUT_3D_SIZE 2\n#\n"},
        {"# no line end", "# no line end\n"},
        {"#\n\n#\n", "#\n\n#\n"},  // empty lines are harmless and kept
        {"\r", ""},
    };
    for (const CommentCase& c : comments) EXPECT_EQ(cube_comment(c.given), c.block) << c.given;

    EXPECT_EQ(strip_line_breaks("Stock\r\n 250D\n"), "Stock 250D");
    EXPECT_EQ(strip_line_breaks("\"quoted\""), "\"quoted\"");

    // Whatever the caption, the file has exactly the lines it should have.
    const std::string text = cube("X\r\nLUT_3D_SIZE 9\r\n\"", "# Input: Y\nDOMAIN_MAX 9 9 9\n", 2, identity(2));
    EXPECT_NE(text.find("TITLE \"XLUT_3D_SIZE 9\"\r\n"), std::string::npos);
    EXPECT_NE(text.find("\r\n# DOMAIN_MAX 9 9 9\r\n"), std::string::npos);
    size_t lines = 0, bare_lf = 0;
    for (size_t i = 0; i < text.size(); ++i) {
        if (text[i] != '\n') continue;
        ++lines;
        if (i == 0 || text[i - 1] != '\r') ++bare_lf;
    }
    EXPECT_EQ(lines, 3u + 1 + 2 + 2 + 8 + 8 + 1);
    EXPECT_EQ(bare_lf, 0u);
}

TEST(CubeText, ShortLatticesAreRefusedBeforeAnythingIsWritten) {
    const auto data = identity(3);
    struct Case {
        size_t n;
        size_t floats;
        const float* rgba;
    };
    for (const Case& c : {Case{3, data.size() - 1, data.data()}, Case{3, 4, data.data()}, Case{3, 0, data.data()},
                          Case{3, data.size(), nullptr}, Case{4, data.size(), data.data()}}) {
        std::ostringstream out;
        EXPECT_THROW(write_cube_text(out, "T", "#\n", c.n, c.rgba, c.floats), std::length_error)
            << c.n << " " << c.floats;
        EXPECT_EQ(out.str(), "");
    }
    for (size_t n : {size_t(0), size_t(1)}) {
        std::ostringstream out;
        EXPECT_THROW(write_cube_text(out, "T", "", n, data.data(), data.size()), std::invalid_argument);
        EXPECT_EQ(out.str(), "");
    }
    // A colour value a .cube cannot hold, anywhere in the lattice; alpha is
    // not written, so it may be anything.
    struct Unwritable {
        size_t element;
        float value;
    };
    const float inf = std::numeric_limits<float>::infinity();
    const float nan = std::numeric_limits<float>::quiet_NaN();
    for (const Unwritable& u : {Unwritable{0, nan}, Unwritable{1, inf}, Unwritable{2, -inf},
                                Unwritable{data.size() - 2, nan}, Unwritable{4 * 13 + 1, -nan}}) {
        std::vector<float> bad = data;
        bad[u.element] = u.value;
        std::ostringstream out;
        EXPECT_THROW(write_cube_text(out, "T", "#\n", 3, bad.data(), bad.size()), std::domain_error) << u.element;
        EXPECT_EQ(out.str(), "");
    }
    std::vector<float> any_alpha = data;
    any_alpha[3] = nan;
    any_alpha[7] = inf;
    std::ostringstream alpha_out;
    write_cube_text(alpha_out, "T", "", 3, any_alpha.data(), any_alpha.size());
    EXPECT_EQ(alpha_out.str(), cube("T", "", 3, data));

    // More floats than the lattice needs: the first 4 N^3 are the lattice.
    std::vector<float> longer = identity(2);
    longer.resize(longer.size() + 8, 9.0f);
    EXPECT_EQ(cube("", "", 2, longer), cube("", "", 2, identity(2)));
}

// A stream buffer that takes a fixed number of bytes, then refuses.
class FullAfter : public std::streambuf {
public:
    explicit FullAfter(size_t room) : room_(room) {}
    std::string taken;

protected:
    int_type overflow(int_type c) override {
        if (traits_type::eq_int_type(c, traits_type::eof())) return traits_type::not_eof(c);
        if (taken.size() >= room_) return traits_type::eof();
        taken.push_back(traits_type::to_char_type(c));
        return c;
    }

private:
    size_t room_;
};

TEST(CubeText, AFailingStreamIsLeftFailedForTheCaller) {
    const auto data = identity(17);
    FullAfter buffer(1000);
    std::ostream out(&buffer);
    write_cube_text(out, "T", "", 17, data.data(), data.size());
    EXPECT_TRUE(out.bad());
    EXPECT_EQ(buffer.taken.size(), 1000u);

    // A device that is always full: the error shows once the file is closed at the latest.
    std::ofstream full("/dev/full", std::ios::binary);
    ASSERT_TRUE(full.is_open());
    write_cube_text(full, "T", "", 17, data.data(), data.size());
    full.close();
    EXPECT_TRUE(full.fail());

    // A stream that had failed before is not written and stays failed.
    std::ostringstream failed;
    failed.setstate(std::ios::failbit);
    write_cube_text(failed, "T", "", 2, identity(2).data(), 32);
    EXPECT_TRUE(failed.fail());
    EXPECT_EQ(failed.str(), "");
}

}  // namespace
}  // namespace vorlance
