// The .cube writer over the GPU on the backend this test program is linked
// with: golden files for a 17-point identity, every lattice size, the data
// order of a table that is no identity, and what is refused.
#include <gtest/gtest.h>

#include <cstdio>
#include <fstream>
#include <iterator>
#include <random>
#include <sstream>
#include <stdexcept>
#include <string>
#include <vector>

#include "GermanLocale.h"
#include "GpuTest.h"
#include "vorlance/gpu/Settings.h"
#include "vorlance/gpu/clut/CLut.h"
#include "vorlance/gpu/clut/CLutInput.h"
#include "vorlance/lut_generator/CLutCubeOutput.h"

namespace vorlance {
namespace {

// The LUT generator waits for every internal launch.
const void* test_queue() {
    // The assignment is the initialiser of a static, so it runs once, on the first call, and
    // before any queue is handed out. Tests therefore take their queue from here before they build
    // a table or a writer.
    static const bool waits = (default_wait_until_completed = true);
    (void)waits;
    return test::queue();
}

// Title and comment are part of the golden text: the fixtures are compared as whole files, so a
// change to either string needs new fixtures.
const std::string golden_title = "Rec.709, Stock 250D: x17";
const std::string golden_comment =
    "#\n# Lut generated: 2024-03-09\n# Bundle ID: com.example.vorlance\n# Input: Rec.709\n"
    "# Film Profile: Stock 250D\n# Print Media Profile: -\n# Rec.709 input transform: enabled\n#\n";

// Opened in binary mode so that the CR LF line ends reach the comparison unchanged. A missing
// fixture is reported by name and yields an empty string, which the caller's comparison then fails
// on as well.
std::string read_fixture(const std::string& name) {
    std::ifstream in(std::string(VORLANCE_TEST_FIXTURES) + "/" + name, std::ios::binary);
    EXPECT_TRUE(in.is_open()) << name;
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// The value is an index into the writer's sizes, not a number of points: the cases below expect 0
// to give 17, 1 to give 33 and 2 to give 65 per axis.
states::Export resolution(int r) {
    states::Export e;
    e.options.resolution = r;
    return e;
}

std::string written(const CLutCubeOutput& cube) {
    std::ostringstream out;
    out << cube;
    EXPECT_TRUE(out.good());
    return out.str();
}

// Splits at CR LF only, so a lone LF would stay inside a line and upset the line counts checked
// below. For "a\r\nb\r\n" the result is {"a", "b"} and begin ends at 6, the text's size. A last
// piece without CR LF is reported, not returned.
std::vector<std::string> lines_of(const std::string& text) {
    std::vector<std::string> lines;
    size_t begin = 0;
    for (size_t end; (end = text.find("\r\n", begin)) != std::string::npos; begin = end + 2) {
        lines.push_back(text.substr(begin, end - begin));
    }
    EXPECT_EQ(begin, text.size()) << "text after the last CR LF";
    return lines;
}

// The small identity LUT generation starts from, at a quarter of its size: a
// Hald table of 16 entries per axis (a 64 x 64 image).
TEST(CubeOutput, IdentityOf17PointsMatchesTheGoldenFiles) {
    const void* q = test_queue();
    CLutHaldIdentity hald(q, 16, true);
    const CLutCubeOutput with_comment(q, hald, resolution(0), golden_title, golden_comment);
    EXPECT_EQ(with_comment.get_lut_size(), 17u);
    EXPECT_EQ(written(with_comment), read_fixture("identity_17_comment.cube"));
    const CLutCubeOutput plain(q, hald, resolution(0), golden_title, "");
    EXPECT_EQ(written(plain), read_fixture("identity_17.cube"));
    // Streaming again reads the lattice again and writes the same text.
    EXPECT_EQ(written(plain), read_fixture("identity_17.cube"));
}

TEST(CubeOutput, GoldenFilesHoldUnderAGermanLocale) {
    // Made before the table, the writers and the streams, so that all of them work under the
    // German locale until the test ends.
    cube_testing::GermanLocale german;
    ASSERT_EQ(german.failure(), "");
    char probe[16];
    std::snprintf(probe, sizeof probe, "%.1f", 0.5);
    // Without a decimal comma in force the comparisons below would pass without having tested
    // anything, so the test stops here.
    ASSERT_EQ(std::string(probe), "0,5") << "the German locale is not in force";

    const void* q = test_queue();
    CLutHaldIdentity hald(q, 16, true);
    // A stream made now takes the German global locale.
    std::ostringstream out;
    out << CLutCubeOutput(q, hald, resolution(0), golden_title, golden_comment);
    EXPECT_EQ(out.str(), read_fixture("identity_17_comment.cube"));
    std::ostringstream plain;
    plain << CLutCubeOutput(q, hald, resolution(0), golden_title, "");
    EXPECT_EQ(plain.str(), read_fixture("identity_17.cube"));
}

TEST(CubeOutput, EveryResolutionFromTheFullHaldLattice) {
    const void* q = test_queue();
    CLutHaldIdentity hald(q, 256, true);  // what LUT generation hands over: 4096 x 4096
    struct Case {
        int resolution;
        size_t n;
        const char* size_line;
    };
    // The last two numbers of each size line are n * n * 16 and n times that: for 17 points, 17 *
    // 17 * 16 = 4624 and 4624 * 17 = 78608.
    for (const Case& c :
         {Case{0, 17, "# LUT SIZE 17x17x17, 4624, 78608"}, Case{1, 33, "# LUT SIZE 33x33x33, 17424, 574992"},
          Case{2, 65, "# LUT SIZE 65x65x65, 67600, 4394000"}}) {
        const auto lines = lines_of(written(CLutCubeOutput(q, hald, resolution(c.resolution), "T", "")));
        // Eleven lines come before the data and one after it, so point p is at lines[11 + p]. For
        // 17 points that makes 4913 + 12 = 4925 lines, with the last point at index 4923, two
        // before the end. Stopping on a wrong count keeps the indexing below in range.
        ASSERT_EQ(lines.size(), 3 + 8 + c.n * c.n * c.n + 1) << c.n;
        EXPECT_EQ(lines[3], c.size_line);
        EXPECT_EQ(lines[4], "LUT_3D_SIZE " + std::to_string(c.n));
        EXPECT_EQ(lines[10], "# LUT data points begin");
        EXPECT_EQ(lines[11], "0.000000 0.000000 0.000000");
        EXPECT_EQ(lines[lines.size() - 2], "1.000000 1.000000 1.000000");
        EXPECT_EQ(lines.back(), "#LUT data points end");
        // Every point is the identity as the 256-point lattice resamples it.
        double worst = 0;
        for (size_t p = 0; p < c.n * c.n * c.n; ++p) {
            float r, g, b;
            ASSERT_EQ(std::sscanf(lines[11 + p].c_str(), "%f %f %f", &r, &g, &b), 3) << lines[11 + p];
            const double d = double(c.n - 1);
            // Takes p apart with red fastest: p = r + n * (g + n * b). With n = 17, p = 18 gives r
            // = 1, g = 1, b = 0, so the line should read 1/16, 1/16, 0.
            worst = std::max({worst, std::abs(r - (p % c.n) / d), std::abs(g - (p / c.n % c.n) / d),
                              std::abs(b - (p / (c.n * c.n)) / d)});
        }
        // The bound leaves room for resampling: 1/16, for example, lies at 255 / 16 = 15.9375 on
        // the 256-point lattice, between two entries.
        EXPECT_LT(worst, 5e-4) << c.n;
    }
}

// A table that is no identity, with values outside 0..1: the text holds each
// point in .cube order (red fastest), unclamped.
TEST(CubeOutput, DataLinesFollowTheTableInCubeOrder) {
    const void* q = test_queue();
    const size_t n = 17;
    // Four floats a point, 4913 * 4 = 19652 in all. The fourth gets a random value too, but the
    // comparison below skips it.
    std::vector<float> table(n * n * n * 4);
    // The fixed seed gives the same table on every run with the same standard library, so a
    // failure can be repeated.
    std::mt19937 random(17);
    std::uniform_real_distribution<float> value(-0.5f, 1.5f);
    for (float& v : table) v = value(random);
    CLutCubeInput input(q);
    ASSERT_FALSE(input.load_from_data(table, n));

    const auto lines = lines_of(written(CLutCubeOutput(q, input, resolution(0), "T", "")));
    ASSERT_EQ(lines.size(), 3 + 8 + n * n * n + 1);
    double worst = 0;
    bool outside = false;
    for (size_t p = 0; p < n * n * n; ++p) {
        float rgb[3];
        ASSERT_EQ(std::sscanf(lines[11 + p].c_str(), "%f %f %f", &rgb[0], &rgb[1], &rgb[2]), 3);
        for (int c = 0; c < 3; ++c) {
            // The text has three values a point and the table four, hence the step of 4. Both run
            // in the same point order, so a writer that swapped axes would meet unrelated random
            // values here.
            worst = std::max(worst, double(std::abs(rgb[c] - table[p * 4 + c])));
            outside = outside || rgb[c] < 0 || rgb[c] > 1;
        }
    }
    // Lattice points resample onto lattice points; six decimals round by 5e-7.
    EXPECT_LT(worst, 2e-6);
    // Shows that the range was really exceeded; with every value inside 0..1 the comparison could
    // not tell a clamping writer from one that does not clamp.
    EXPECT_TRUE(outside);
}

TEST(CubeOutput, ResolutionsOutsideTheTableAreRefused) {
    const void* q = test_queue();
    CLutHaldIdentity hald(q, 16, true);
    // -1 and 3 are the nearest indices on either side of the valid 0 to 2. The exception has to
    // come from the constructor, as nothing is streamed.
    for (int r : {-1, 3, 1000}) {
        EXPECT_THROW(CLutCubeOutput(q, hald, resolution(r), "T", ""), std::out_of_range) << r;
    }
}

// A Hald table whose read-back fails must give no file text at all.
TEST(CubeOutput, AFailedReadBackWritesNothing) {
    // Describes a well-formed image whose only fault is that reading fails. Its 64 * 64 = 4096
    // pixels are exactly the 16 * 16 * 16 entries the table below claims, so size and format agree
    // with each other.
    class UnreadableTexture : public TextureHolder {
    public:
        using TextureHolder::get_bytes;
        const void* get_command_queue() const override { return nullptr; }
        const void* get_memory() const override { return nullptr; }
        void* get_memory() override { return nullptr; }
        // Both read overloads fail with the same error, so the test does not depend on which of
        // them the writer uses.
        Error get_bytes(void*, size_t) const override { return Error(400, "Texture could not be read"); }
        Error get_bytes(DeviceBuffer) const override { return Error(400, "Texture could not be read"); }
        size_t get_width() const override { return 64; }
        size_t get_height() const override { return 64; }
        size_t get_depth() const override { return 1; }
        size_t get_channels() const override { return 4; }
        // In bytes: 16 for each pixel of four 32-bit floats, 65536 in all.
        size_t get_length() const override { return 64 * 64 * 16; }
        TextureDesc::PixelFormat get_pixel_format() const override { return TextureDesc::rgba32float; }
        TextureDesc::Type get_type() const override { return TextureDesc::i2d; }
        TextureDesc get_desc() const override {
            return TextureDesc{64, 64, 1, 4, TextureDesc::rgba32float, TextureDesc::i2d, 1, ""};
        }
    };
    class UnreadableHald : public CLut {
    public:
        const std::shared_ptr<TextureHolder>& get_texture() const override { return texture_; }
        std::shared_ptr<TextureHolder>& get_texture() override { return texture_; }
        size_t get_lut_size() const override { return 16; }
        Type get_lut_type() const override { return lut_hald; }

    private:
        // Held as a member because get_texture() returns a reference to the pointer, which must
        // live as long as the table.
        std::shared_ptr<TextureHolder> texture_ = std::make_shared<UnreadableTexture>();
    };
    std::ostringstream out;
    try {
        // The temporary table lives until the end of the full expression, so it still exists while
        // the text is written. Whether construction or streaming throws, control reaches the same
        // catch.
        out << CLutCubeOutput(test_queue(), UnreadableHald(), resolution(0), "T", "");
        ADD_FAILURE() << "no error";
    } catch (const std::runtime_error& e) {
        EXPECT_NE(std::string(e.what()).find("could not be read back"), std::string::npos) << e.what();
    }
    // Checked after the catch, so that even a header written before the failed read would show.
    EXPECT_EQ(out.str(), "");
}

TEST(CubeOutput, AFullDeviceLeavesTheFileStreamFailed) {
    const void* q = test_queue();
    CLutHaldIdentity hald(q, 16, true);
    // On Linux this device opens normally but refuses every write for lack of space.
    std::ofstream full("/dev/full", std::ios::binary);
    ASSERT_TRUE(full.is_open());
    full << CLutCubeOutput(q, hald, resolution(0), "T", "");
    // Text still in the stream's buffer is only written out here, so the state is tested after
    // closing; a short file might show no error earlier.
    full.close();
    EXPECT_TRUE(full.fail());
}

}  // namespace
}  // namespace vorlance
