// The colour lookup tables on the backend this test program is linked with:
// identities of every kind, conversions between the kinds, the Hald path of
// LUT generation, the 3D read-back and the LUT inputs.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <functional>
#include <stdexcept>
#include <string>
#include <vector>

#include <opencv2/core.hpp>
#include <opencv2/imgcodecs.hpp>

#include "GpuTest.h"
#include "vorlance/gpu/Settings.h"
#include "vorlance/gpu/clut/CLut.h"
#include "vorlance/gpu/clut/CLutInput.h"
#include "vorlance/gpu/clut/CLutTransform.h"

namespace vorlance {
namespace {

const void* test_queue() {
    return test::queue();
}

// A failed read-back is recorded as a test failure but does not stop the caller, which goes on
// with whatever the vector then holds.
std::vector<float> texels(const std::shared_ptr<TextureHolder>& texture) {
    std::vector<float> data;
    EXPECT_FALSE(texture->get_bytes(data));
    return data;
}

// The colour of texel (x, y, z) of a float texture read back to the host.
struct Texels {
    explicit Texels(const std::shared_ptr<TextureHolder>& t) : w(t->get_width()), h(t->get_height()), data(texels(t)) {}
    // Texels are stored with x running fastest, then y, then z, four floats each. In a 33 cube,
    // texel (8, 31, 1) starts at ((1 * 33 + 31) * 33 + 8) * 4 = 8480. There is no bounds check, so
    // tests assert the texture's size first where it is in question.
    const float* at(size_t x, size_t y = 0, size_t z = 0) const { return &data[((z * h + y) * w + x) * 4]; }
    size_t w, h;
    std::vector<float> data;
};

// A macro rather than a function, so that a failure is reported at the line of the test that uses
// it. The do/while wrapper makes it one statement, usable as the body of a loop without braces.
// The coordinates are evaluated again for the failure messages and tol once per channel, so pass
// expressions without side effects.
#define EXPECT_TEXEL(texels, x, y, z, r, g, b, a, tol)                          \
    do {                                                                        \
        const float* t_ = (texels).at(x, y, z);                                 \
        EXPECT_NEAR(t_[0], r, tol) << "red at " << x << "," << y << "," << z;   \
        EXPECT_NEAR(t_[1], g, tol) << "green at " << x << "," << y << "," << z; \
        EXPECT_NEAR(t_[2], b, tol) << "blue at " << x << "," << y << "," << z;  \
        EXPECT_NEAR(t_[3], a, tol) << "alpha at " << x << "," << y << "," << z; \
    } while (0)

using test::error_of;

TEST(ClutIdentity, EveryKindHoldsItsOwnCoordinates) {
    const void* q = test_queue();

    // The level is the square root of the table size and its cube is the image edge: sqrt(16) = 4
    // and 4^3 = 64. The image therefore has 64 * 64 = 4096 texels, one for each of the 16^3
    // entries.
    CLutHaldIdentity hald(q, 16, true);  // level 4: a 64 x 64 image of 16^3 entries
    EXPECT_EQ(hald.get_lut_type(), CLut::lut_hald);
    EXPECT_EQ(hald.get_lut_size(), 16u);
    EXPECT_EQ(hald.get_level(), 4u);
    ASSERT_EQ(hald.get_texture()->get_width(), 64u);
    ASSERT_EQ(hald.get_texture()->get_height(), 64u);
    EXPECT_EQ(hald.get_channels(), 4u);
    const Texels h(hald.get_texture());
    // k numbers the entries in image order, red fastest, then green, then blue. The picks cover
    // the first entry, the end of a red run, the first green step, the last entry and one mixed
    // case: 256 * 15 + 5 = 3845 lies at texel (5, 60) and holds red 5/15, green 0 and blue 15/15.
    // The integer divisions must happen before the division by 15.0f.
    for (size_t k : {size_t(0), size_t(15), size_t(16), size_t(4095), size_t(256 * 15 + 5)}) {
        EXPECT_TEXEL(h, k % 64, k / 64, 0, (k % 16) / 15.0f, ((k / 16) % 16) / 15.0f, (k / 256) / 15.0f, 1.0f, 1e-6f);
    }

    // Entry i of the 1D identity holds i / 255 in all three colours, so entry 51 is 0.2 and the
    // last one is exactly 1.
    CLut1DIdentity one(q, 256, true, "");
    EXPECT_EQ(one.get_lut_type(), CLut::lut_1d);
    EXPECT_EQ(one.get_texture()->get_type(), TextureDesc::i1d);
    const Texels o(one.get_texture());
    EXPECT_TEXEL(o, 255, 0, 0, 1.0f, 1.0f, 1.0f, 1.0f, 1e-6f);
    EXPECT_TEXEL(o, 51, 0, 0, 0.2f, 0.2f, 0.2f, 1.0f, 1e-6f);

    // Unlike the other kinds, the square identity divides by N and not by N - 1, so its largest
    // value is 63/64 and never 1. The 512 image holds 8 x 8 tiles of 64 x 64 texels, with blue as
    // the tile number: one tile to the right adds 1, one tile down adds 8, and the last tile is 7
    // * 8 + 7 = 63.
    CLut2DIdentity square(q, size_t(64), true, "");
    EXPECT_EQ(square.get_lut_size(), 64u);
    EXPECT_EQ(square.get_level(), 8u);
    ASSERT_EQ(square.get_texture()->get_width(), 512u);
    const Texels s(square.get_texture());
    EXPECT_TEXEL(s, 0, 0, 0, 0.0f, 0.0f, 0.0f, 1.0f, 1e-6f);
    EXPECT_TEXEL(s, 63, 0, 0, 63 / 64.0f, 0.0f, 0.0f, 1.0f, 1e-6f);
    EXPECT_TEXEL(s, 64, 0, 0, 0.0f, 0.0f, 1 / 64.0f, 1.0f, 1e-6f);
    EXPECT_TEXEL(s, 0, 64, 0, 0.0f, 0.0f, 8 / 64.0f, 1.0f, 1e-6f);
    EXPECT_TEXEL(s, 511, 511, 0, 63 / 64.0f, 63 / 64.0f, 63 / 64.0f, 1.0f, 1e-6f);

    // The cube divides by N - 1 = 32, so index 16 gives 0.5, index 8 gives 0.25 and index 32 gives
    // 1.
    CLut3DIdentity cube(q, size_t(33), true, "");
    EXPECT_EQ(cube.get_texture()->get_type(), TextureDesc::i3d);
    const Texels c(cube.get_texture());
    EXPECT_TEXEL(c, 32, 0, 16, 1.0f, 0.0f, 0.5f, 1.0f, 1e-6f);
    EXPECT_TEXEL(c, 8, 31, 1, 0.25f, 31 / 32.0f, 1 / 32.0f, 1.0f, 1e-6f);
}

TEST(ClutIdentity, SizeOnlyConstructorsTakeTheProcessDefaultFormat) {
    const void* q = test_queue();
    // The default format is shared by the whole process. It is saved here and put back right after
    // the one construction that should see the changed value, so that later tests get the format
    // they expect.
    const auto saved = texture_pixel_format_defaults[2].load();
    texture_pixel_format_defaults[2] = TextureDesc::rgba16float;
    CLut3DIdentity half(q, size_t(5), true, "");
    texture_pixel_format_defaults[2] = saved;
    EXPECT_EQ(half.get_texture()->get_pixel_format(), TextureDesc::rgba16float);
    // Options carry their own format, which applies whatever the process default is. The size 9 is
    // 3 squared, as a square table needs.
    CLut::Options options{9, TextureDesc::rgba32float};
    EXPECT_EQ(CLut2DIdentity(q, options, true, "").get_texture()->get_pixel_format(), TextureDesc::rgba32float);
}

TEST(ClutIdentity, SizesThatMakeNoTableAreRefused) {
    const void* q = test_queue();
    // Squares of a level below 2, non-squares, and tables of fewer than two entries per axis.
    EXPECT_NE(error_of([&] { CLutHaldIdentity(q, 0, true); }).find("is not the square"), std::string::npos);
    // 1 is a square number, but its level is 1, and it is refused with the same message as a size
    // that is no square.
    EXPECT_NE(error_of([&] { CLutHaldIdentity(q, 1, true); }).find("is not the square"), std::string::npos);
    EXPECT_NE(error_of([&] { CLutHaldIdentity(q, 250, true); }).find("is not the square"), std::string::npos);
    EXPECT_NE(error_of([&] { CLut2DIdentity(q, size_t(63), true, ""); }).find("is not the square"), std::string::npos);
    EXPECT_NE(error_of([&] { CLut2DIdentity(q, size_t(1), true, ""); }).find("is not the square"), std::string::npos);
    EXPECT_NE(error_of([&] { CLut3DIdentity(q, size_t(1), true, ""); }).find("fewer than 2"), std::string::npos);
    EXPECT_NE(error_of([&] { CLut3DIdentity(q, size_t(0), true, ""); }).find("fewer than 2"), std::string::npos);
    EXPECT_NE(error_of([&] { CLut1DIdentity(q, 1, true, ""); }).find("fewer than 2"), std::string::npos);
    // The smallest tables of each kind are fine.
    EXPECT_EQ(CLutHaldIdentity(q, 4, true).get_texture()->get_width(), 8u);
    // A size of 4 means level 2, so the image edge is 2^3 = 8. The 1D and 3D kinds have no such
    // rule and start at 2 entries per axis.
    EXPECT_EQ(CLut2DIdentity(q, size_t(4), true, "").get_texture()->get_width(), 8u);
    EXPECT_EQ(CLut3DIdentity(q, size_t(2), true, "").get_texture()->get_depth(), 2u);
}

// What each conversion of an identity gives, entry by entry, by the sampling
// rules: lattice onto lattice for 3D to 3D; u W - 0.5 for the other float
// lookups (a 1D table read at u, a 3D table read at u); the square 2D lookup
// spans each tile centre to centre.
TEST(ClutTransform, ConversionsOfIdentitiesFollowTheSamplingRules) {
    const void* q = test_queue();
    const StreamSpace space;
    CLut3DIdentity cube33(q, size_t(33), true, "");

    {  // 3D to 3D keeps an identity an identity at any size.
        // The sizes cover the same, a coarser and a finer lattice. At 65 every odd index falls
        // halfway between two source entries: index 1 asks for 1/64, and the mean of entries 0 and
        // 1/32 is just that. Linear interpolation therefore leaves an identity unchanged.
        for (size_t n : {size_t(33), size_t(17), size_t(65)}) {
            CLutTransform t(q, cube33, CLut::lut_3d, n, space, 2, true, "");
            EXPECT_EQ(t.get_kernel_name(), "kernel_resample3DLut_to_3DLut");
            EXPECT_EQ(t.get_lut_size(), n);
            const Texels r(t.get_texture());
            for (size_t i : {size_t(0), size_t(1), n / 4, n / 2, n - 2, n - 1}) {
                const float v = float(i) / float(n - 1);
                // Green runs against red and blue, so a mix-up of the green axis with either of
                // the others shows at every picked point but the middle one.
                EXPECT_TEXEL(r, i, n - 1 - i, i, v, 1.0f - v, v, 1.0f, 2e-3f);
            }
        }
    }
    {  // 3D to 1D reads the 3D table at (u, u, u) with the half-texel convention.
        CLutTransform t(q, cube33, CLut::lut_1d, 9, space, 2, true, "");
        EXPECT_EQ(t.get_kernel_name(), "kernel_convert3DLut_to_1DLut");
        const Texels r(t.get_texture());
        for (size_t i = 0; i < 9; ++i) {
            const float u = float(i) / 8.0f;
            // The result is not a plain ramp. For i = 1, u = 0.125 gives position 0.125 * 33 - 0.5
            // = 3.625 and the value 0.1133, not 0.125. At the ends -0.5 and 32.5 are clamped to 0
            // and 32, which gives exactly 0 and 1.
            const float position = std::clamp(u * 33.0f - 0.5f, 0.0f, 32.0f);
            const float expected = position / 32.0f;
            EXPECT_TEXEL(r, i, 0, 0, expected, expected, expected, 1.0f, 2e-3f);
        }
    }
    {  // Square 2D to 2D at the same size: the identity runs 0 .. (N-1)/N while the
        // lookup spans 0 .. 1 over the tile centres, so each value v becomes v (N-1)/N.
        CLut2DIdentity square(q, size_t(16), true, "");
        // Size 0 takes the size of the source. For the top value 15/16 the lookup reads position
        // 15/16 * 15 = 14.0625, and as entries hold position / 16 the result is 0.8789, which
        // equals 15/16 * 15/16.
        CLutTransform t(q, square, CLut::lut_2d, 0, space, 2, true, "");
        EXPECT_EQ(t.get_kernel_name(), "kernel_resample2DLut_to_2DLut");
        const Texels a(square.get_texture());
        const Texels b(t.get_texture());
        // The loop indexes both arrays by the length of the first, so a length mismatch must end
        // the test here. The fatal check inside the loop stops at the first wrong element instead
        // of reporting thousands.
        ASSERT_EQ(a.data.size(), b.data.size());
        for (size_t i = 0; i < a.data.size(); ++i) {
            // Every fourth float is alpha, which stays 1 and takes no part in the scaling.
            const float expected = i % 4 == 3 ? 1.0f : a.data[i] * 15.0f / 16.0f;
            ASSERT_NEAR(b.data[i], expected, 2e-3f) << "element " << i;
        }
    }
    {  // Square 2D (64, a profile LUT image of 512 x 512) to 3D with size 0 gives a 64^3 table.
        CLut2DIdentity square(q, size_t(64), true, "");
        CLutTransform t(q, square, CLut::lut_3d, 0, space, 2, true, "");
        EXPECT_EQ(t.get_lut_type(), CLut::lut_3d);
        EXPECT_EQ(t.get_lut_size(), 64u);
        EXPECT_EQ(t.get_texture()->get_width(), 64u);
        // Target entry i asks for i/63, and the centre-to-centre lookup maps that exactly onto
        // source entry i. The values are therefore those of the square identity, i/64, and the
        // last corner is 63/64 rather than 1.
        const Texels r(t.get_texture());
        EXPECT_TEXEL(r, 0, 0, 0, 0.0f, 0.0f, 0.0f, 1.0f, 2e-3f);
        EXPECT_TEXEL(r, 63, 63, 63, 63 / 64.0f, 63 / 64.0f, 63 / 64.0f, 1.0f, 2e-3f);
        EXPECT_TEXEL(r, 21, 42, 0, 21 / 64.0f * 63 / 63.0f, 42 / 64.0f, 0.0f, 1.0f, 2e-3f);
    }
    {  // 1D to 1D: each channel is looked up on its own.
        CLut1DIdentity one(q, 256, true, "");
        // Only the two ends are checked below. There the half-texel positions, -0.5 and 255.5, are
        // clamped to the first and the last entry, so the ends keep their values, while entries
        // between them may move slightly.
        CLutTransform t(q, one, CLut::lut_1d, 0, space, 2, true, "");
        EXPECT_EQ(t.get_kernel_name(), "kernel_resample1DLut_to_1DLut");
        EXPECT_EQ(t.get_texture()->get_type(), TextureDesc::i1d);
        const Texels r(t.get_texture());
        EXPECT_TEXEL(r, 0, 0, 0, 0.0f, 0.0f, 0.0f, 1.0f, 3e-3f);
        EXPECT_TEXEL(r, 255, 0, 0, 1.0f, 1.0f, 1.0f, 1.0f, 3e-3f);
    }
}

TEST(ClutTransform, HaldOf256BecomesA33CubeThatStaysAnIdentity) {
    const void* q = test_queue();
    // Size 256 means level 16 and an image edge of 16^3 = 4096. Read back as four floats per
    // texel, the table takes 256 MiB of host memory.
    CLutHaldIdentity hald(q, 256, true);
    ASSERT_EQ(hald.get_texture()->get_width(), 4096u);
    const Texels h(hald.get_texture());
    EXPECT_TEXEL(h, 255, 0, 0, 1.0f, 0.0f, 0.0f, 1.0f, 0.0f);
    EXPECT_TEXEL(h, 256, 0, 0, 0.0f, 1 / 255.0f, 0.0f, 1.0f, 1e-7f);
    // Row 16 starts at entry 16 * 4096 = 65536 = 256^2, which is the first step of blue.
    EXPECT_TEXEL(h, 0, 16, 0, 0.0f, 0.0f, 1 / 255.0f, 1.0f, 1e-7f);

    CLutTransform t(q, hald, CLut::lut_3d, 33, StreamSpace(), 2, true, "");
    EXPECT_EQ(t.get_lut_type(), CLut::lut_3d);
    EXPECT_EQ(t.get_lut_size(), 33u);
    const Texels r(t.get_texture());
    // The largest error over all 35937 lattice points is gathered and checked once, so a bad
    // conversion gives one message. The bound separates the two mappings: for 2/32 = 0.0625 the
    // half-texel rule reads position 0.0625 * 256 - 0.5 = 15.5, or 0.0608, an error of 0.0017. The
    // lattice rule reads position 15.9375 of 255, which is 0.0625 again.
    float worst = 0.0f;
    for (size_t z = 0; z < 33; ++z)
        for (size_t y = 0; y < 33; ++y)
            for (size_t x = 0; x < 33; ++x) {
                const float* v = r.at(x, y, z);
                worst = std::max(
                    {worst, std::fabs(v[0] - x / 32.0f), std::fabs(v[1] - y / 32.0f), std::fabs(v[2] - z / 32.0f)});
            }
    // Without the lattice mapping 0.0625 read 0.0608 from the 256-point table.
    EXPECT_LT(worst, 5e-4f);
}

TEST(ClutTransform, KindsWithoutAConversionAreRefused) {
    const void* q = test_queue();
    // The edge 5 serves both refusals. Size 16 is valid for a Hald table, so the first can only
    // come from the pair of kinds. In the second, size 0 falls back to the source's 5, which is no
    // square.
    CLut3DIdentity cube(q, size_t(5), true, "");
    EXPECT_NE(
        error_of([&] { CLutTransform(q, cube, CLut::lut_hald, 16, StreamSpace(), 2, true, ""); }).find("no conversion"),
        std::string::npos);
    // A target size that the target kind cannot have.
    EXPECT_NE(error_of([&] {
                  CLutTransform(q, cube, CLut::lut_2d, 0, StreamSpace(), 2, true, "");
              }).find("is not the square"),
              std::string::npos);
}

// A table whose kind says one thing while its texture is another.
class MislabelledLut : public CLut {
public:
    // The texture is shared with the table it was taken from, and a null pointer is allowed, to
    // stand for a table without one. The reported size is fixed at 4, the size of the tables the
    // test below borrows its textures from.
    MislabelledLut(std::shared_ptr<TextureHolder> texture, Type type) : texture_(std::move(texture)), type_(type) {}
    const std::shared_ptr<TextureHolder>& get_texture() const override { return texture_; }
    std::shared_ptr<TextureHolder>& get_texture() override { return texture_; }
    size_t get_lut_size() const override { return 4; }
    Type get_lut_type() const override { return type_; }

private:
    std::shared_ptr<TextureHolder> texture_;
    Type type_;
};

TEST(ClutKinds, EveryTableLivesInTheTextureOfItsKind) {
    const void* q = test_queue();
    CLut1DIdentity line(q, size_t(4), true, "");
    CLut2DIdentity square(q, size_t(4), true, "");
    CLut3DIdentity cube(q, size_t(2), true, "");
    CLutHaldIdentity hald(q, 4, true);
    CLutCubeInput single(q);
    // An edge of 1 is accepted here although CLut3DIdentity refuses it. It makes a table whose
    // single entry is the whole cube.
    ASSERT_FALSE(single.load_from_data(std::vector<float>{0.25f, 0.5f, 0.75f, 1.0f}, 1));
    const struct {
        // A reference, since CLut is abstract and cannot be held by value. The tables are declared
        // before the array and so outlive it.
        const CLut& lut;
        TextureDesc::Type type;
    } cases[] = {{line, TextureDesc::i1d},
                 {square, TextureDesc::i2d},
                 {cube, TextureDesc::i3d},
                 {hald, TextureDesc::i2d},
                 {single, TextureDesc::i3d}};
    for (const auto& c : cases) {
        // Adds the kind's number to the failure messages, as the cases share the same check lines.
        SCOPED_TRACE(int(c.lut.get_lut_type()));
        // Fatal, because the next line follows the pointer.
        ASSERT_TRUE(c.lut.get_texture());
        EXPECT_EQ(c.lut.get_texture()->get_type(), c.type);
        EXPECT_EQ(CLut::texture_type_of(c.lut.get_lut_type()), c.type);
    }

    // The one-entry cube is a 3D table like any other: resampled, every
    // lattice point reads its single entry.
    CLutTransform grown(q, single, CLut::lut_3d, 2, StreamSpace(), 2, true, "");
    const Texels r(grown.get_texture());
    // The three binary digits of i are the coordinates, lowest first as x: i = 5 is the point (1,
    // 0, 1).
    for (size_t i = 0; i < 8; ++i) EXPECT_TEXEL(r, i % 2, i / 2 % 2, i / 4, 0.25f, 0.5f, 0.75f, 1.0f, 1e-6f);
    EXPECT_EQ(CLut3DCopyFunction(q, single.get_texture(), 1, true, "").get_data(),
              (std::vector<float>{0.25f, 0.5f, 0.75f, 1.0f}));
}

TEST(ClutKinds, ConversionsRefuseATextureOfAnotherKind) {
    const void* q = test_queue();
    CLut2DIdentity square(q, size_t(4), true, "");
    CLut3DIdentity cube(q, size_t(4), true, "");
    CLut1DIdentity line(q, size_t(4), true, "");
    const struct {
        MislabelledLut lut;
        const char* error;
    } cases[] = {
        {MislabelledLut(square.get_texture(), CLut::lut_3d), "holds a 2D texture instead of a 3D one"},
        {MislabelledLut(cube.get_texture(), CLut::lut_2d), "holds a 3D texture instead of a 2D one"},
        {MislabelledLut(line.get_texture(), CLut::lut_hald), "holds a 1D texture instead of a 2D one"},
        {MislabelledLut(cube.get_texture(), CLut::lut_1d), "holds a 3D texture instead of a 1D one"},
        {MislabelledLut(nullptr, CLut::lut_3d), "holds no texture"},
    };
    for (const auto& c : cases) {
        // The same message is expected for each target, so the check of the source's texture must
        // not depend on the target kind. Size 4 is valid for all three targets (2 squared, and at
        // least 2 entries), which leaves the texture as the only reason for a refusal.
        for (const CLut::Type target : {CLut::lut_1d, CLut::lut_2d, CLut::lut_3d}) {
            const std::string error = error_of([&] { CLutTransform(q, c.lut, target, 4, StreamSpace(), 2, true, ""); });
            EXPECT_NE(error.find(c.error), std::string::npos) << error;
        }
    }
    // The read-back of a cube takes nothing but a 3D texture either.
    CLutCubeInput flat(q);
    // The qualified call goes to the base class's loader instead of the cube's own, which leaves a
    // cube input holding a texture that is not 3D. Its edge matches the 1 passed below, so only
    // the kind of texture can be at fault.
    ASSERT_FALSE(flat.TextureInput::load_from_data(std::vector<float>(4, 0.5f), 1, 1, 1));
    EXPECT_NE(error_of([&] { CLut3DCopyFunction(q, flat.get_texture(), 1, true, ""); }).find("not a float 3D LUT"),
              std::string::npos);
}

TEST(ClutTransform, KeepsItsOwnCopyOfTheStreamSpace) {
    const void* q = test_queue();
    CLut3DIdentity cube(q, size_t(3), true, "");
    std::unique_ptr<CLutTransform> kept;
    {
        // The space is changed after the construction and then destroyed. A transform that kept a
        // reference or pointer would show the changed name or read freed memory, so only a copy
        // made in the constructor passes.
        auto space = std::make_unique<StreamSpace>();
        space->name = "a name that outlives nothing";
        kept = std::make_unique<CLutTransform>(q, cube, CLut::lut_3d, 3, *space, 2, true, "");
        space->name = "changed";
    }  // the caller's space is gone
    EXPECT_EQ(kept->get_space().name, "a name that outlives nothing");
    EXPECT_EQ(kept->get_tag(), 2);
}

TEST(ClutCopy, ReadsBackTheCubeInCubeOrder) {
    const void* q = test_queue();
    CLut3DIdentity cube(q, size_t(33), true, "");
    CLut3DCopyFunction copy(q, cube.get_texture(), 33, true, "");
    EXPECT_EQ(copy.get_lut_size(), 33u);
    // Lengths are in bytes, at 16 per entry of four floats: 33^3 * 16 = 574992 for the cube and
    // 33^2 * 16 = 17424 for one slice.
    EXPECT_EQ(copy.get_length(), 574992u);
    EXPECT_EQ(copy.get_slice_length(), 17424u);
    uint32_t calls = 0;
    // The callback gathers its verdict in one flag instead of asserting on each of the 35937
    // points. Once false, the flag stays false.
    bool in_order = true;
    copy.for_each_point([&](uint32_t index, float r, float g, float b) {
        const uint32_t point = calls++;
        // The index handed to the callback is an offset in floats, four per point, not a point
        // number.
        in_order = in_order && index == point * 4;
        // Splits the point number into coordinates, red fastest; 1089 is 33^2. Point 1123 = 1089 +
        // 34 gives 1, 1 and 1, so each colour is 1/32.
        const float er = (point % 33) / 32.0f, eg = (point / 33 % 33) / 32.0f, eb = (point / 1089) / 32.0f;
        if (std::fabs(r - er) > 1e-6f || std::fabs(g - eg) > 1e-6f || std::fabs(b - eb) > 1e-6f) in_order = false;
    });
    EXPECT_EQ(calls, 33u * 33u * 33u);
    EXPECT_TRUE(in_order);

    CLut3DIdentity two(q, size_t(2), true, "");
    CLut3DCopyFunction small(q, two.get_texture(), 2, true, "");
    // A cube of edge 2 is small enough to compare the whole sequence. Its values are exactly 0 and
    // 1, so the floats can be compared without a tolerance.
    std::vector<uint32_t> indices;
    std::vector<float> reds;
    small.for_each_point([&](uint32_t index, float r, float, float) {
        indices.push_back(index);
        reds.push_back(r);
    });
    EXPECT_EQ(indices, (std::vector<uint32_t>{0, 4, 8, 12, 16, 20, 24, 28}));
    EXPECT_EQ(reds, (std::vector<float>{0, 1, 0, 1, 0, 1, 0, 1}));

    // A texture that is no float cube of that edge would be written out of place.
    EXPECT_NE(error_of([&] { CLut3DCopyFunction(q, cube.get_texture(), 32, true, ""); }).find("not a float 3D LUT"),
              std::string::npos);
}

TEST(ClutInput, SquareImagesMustBeWholeTables) {
    const void* q = test_queue();
    CLutSquareInput input(q);
    EXPECT_EQ(input.get_lut_size(), 0u);
    EXPECT_EQ(input.get_channels(), 0u);

    // A real square table as raw float texels: level 4, 64 x 64, size 16.
    CLut2DIdentity square(q, size_t(16), true, "");
    const auto identity = texels(square.get_texture());
    ASSERT_FALSE(input.load_from_data(identity, 64, 64));
    EXPECT_EQ(input.get_lut_size(), 16u);
    EXPECT_EQ(input.get_lut_type(), CLut::lut_2d);
    // Holding a reference to the earlier texture keeps it alive, so a new texture cannot appear at
    // the same address and the comparison in the loop proves that the input was left alone.
    const auto loaded = input.get_texture();

    // 500 x 500 (round(cbrt 500) = 8, but 8^3 = 512) and 8 x 8 one-level images are no tables.
    struct Case {
        size_t w, h;
    };
    // Each image breaks a different rule: an edge that is no cube, a valid width with another
    // height, a level of only 1, and the width of level 3 (27) with twice the height.
    for (const Case& c : {Case{500, 500}, Case{512, 256}, Case{1, 1}, Case{27, 27 * 2}}) {
        std::vector<float> data(c.w * c.h * 4, 0.5f);
        const Error e = input.load_from_data(data, c.w, c.h);
        EXPECT_EQ(e.code(), 300) << c.w << " x " << c.h;
        EXPECT_EQ(input.get_lut_size(), 16u) << "the earlier table stays";
        EXPECT_EQ(input.get_texture(), loaded);
    }
    // The size is the square of the cube root of the edge: 512 gives 8 and then 64, 4096 gives 16
    // and then 256. An image that is no table gives 0.
    EXPECT_EQ(CLutSquareInput::lut_size_of_image(512, 512), 64u);
    EXPECT_EQ(CLutSquareInput::lut_size_of_image(4096, 4096), 256u);
    EXPECT_EQ(CLutSquareInput::lut_size_of_image(8, 8), 4u);
    EXPECT_EQ(CLutSquareInput::lut_size_of_image(1, 1), 0u);

    // The loaded table converts like the identity it came from.
    CLutTransform t(q, input, CLut::lut_3d, 0, StreamSpace(), 2, true, "");
    EXPECT_EQ(t.get_lut_size(), 16u);
}

// Square tables as they come in profiles: PNG images.
TEST(ClutInput, SquareImagesFromPngFiles) {
    const void* q = test_queue();
    // Makes a square 8-bit image in memory, encoded as PNG. The tests look only at its size, so
    // the pixels need not form a real table; their values wrap at 256, so x = 300 is stored as 44.
    auto png = [](int side) {
        cv::Mat image(side, side, CV_8UC3);
        for (int y = 0; y < side; ++y)
            for (int x = 0; x < side; ++x) image.at<cv::Vec3b>(y, x) = cv::Vec3b(uchar(x), uchar(y), uchar(x ^ y));
        std::vector<uchar> bytes;
        cv::imencode(".png", image, bytes);
        return std::vector<uint8_t>(bytes.begin(), bytes.end());
    };
    CLutSquareInput input(q);
    ASSERT_FALSE(input.load_from_image(png(512)));
    EXPECT_EQ(input.get_lut_size(), 64u);
    EXPECT_EQ(input.get_lut_type(), CLut::lut_2d);
    EXPECT_EQ(input.get_texture()->get_width(), 512u);
    // The same object is used again on purpose: a refused image must leave the size and texture of
    // the 512 table in place.
    const Error refused = input.load_from_image(png(500));
    EXPECT_EQ(refused.code(), 300);
    EXPECT_EQ(input.get_lut_size(), 64u);
    EXPECT_EQ(input.get_texture()->get_width(), 512u) << "the 512 table stays loaded";
    // Undecodable bytes keep the input as it was too.
    EXPECT_TRUE(input.load_from_image(std::vector<uint8_t>{1, 2, 3, 4}));
    EXPECT_EQ(input.get_lut_size(), 64u);
}

// A Hald table whose read-back fails must not become a black 3D table.
TEST(ClutTransform, FailedHaldReadBackIsAnError) {
    class UnreadableTexture : public TextureHolder {
    public:
        using TextureHolder::get_bytes;
        const void* get_command_queue() const override { return nullptr; }
        const void* get_memory() const override { return nullptr; }
        void* get_memory() override { return nullptr; }
        // Both read-back overrides fail with the same error. The using declaration keeps the base
        // class's other overloads visible, which these two would otherwise hide.
        Error get_bytes(void*, size_t) const override { return Error(400, "Texture could not be read"); }
        Error get_bytes(DeviceBuffer) const override { return Error(400, "Texture could not be read"); }
        // The reported shape is that of a valid Hald table of size 16 (level 4, edge 4^3 = 64, 16
        // bytes per texel). The table thus looks well formed, and the failing read is what the
        // conversion runs into.
        size_t get_width() const override { return 64; }
        size_t get_height() const override { return 64; }
        size_t get_depth() const override { return 1; }
        size_t get_channels() const override { return 4; }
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
        // Must agree with the 64 x 64 texture above.
        size_t get_lut_size() const override { return 16; }
        Type get_lut_type() const override { return lut_hald; }

    private:
        std::shared_ptr<TextureHolder> texture_ = std::make_shared<UnreadableTexture>();
    };
    const std::string error =
        error_of([&] { CLutTransform(test_queue(), UnreadableHald(), CLut::lut_3d, 9, {}, 2, true, ""); });
    // The message must carry the texture's own error text after the conversion's, so that the
    // cause is not lost.
    EXPECT_NE(error.find("could not be read back: Texture could not be read"), std::string::npos) << error;
}

TEST(ClutInput, CubeInputUploadsTheTableAsItIs) {
    const void* q = test_queue();
    const size_t n = 5;
    std::vector<float> table(n * n * n * 4);
    // The values repeat every 97 floats, which fits neither a row (20 floats) nor a slice (100),
    // so rows or slices put in the wrong place would show up in the comparison.
    for (size_t i = 0; i < table.size(); ++i) table[i] = float(i % 97) / 97.0f;
    CLutCubeInput input(q);
    ASSERT_FALSE(input.load_from_data(table, n));
    EXPECT_EQ(input.get_lut_size(), n);
    EXPECT_EQ(input.get_lut_type(), CLut::lut_3d);
    EXPECT_EQ(input.get_texture()->get_depth(), n);
    // Compared exactly: the floats must come back without any conversion, scaling or reordering.
    EXPECT_EQ(texels(input.get_texture()), table);

    // A failed load still reports the size it was given.
    CLutCubeInput short_input(q);
    // An edge of 65 needs 65^3 * 4 = 1098500 floats, so ten are refused. The size is reported all
    // the same, unlike the square input, which keeps its earlier size after a failure.
    std::vector<float> too_short(10, 0.0f);
    EXPECT_TRUE(short_input.load_from_data(too_short, 65));
    EXPECT_EQ(short_input.get_lut_size(), 65u);
}

}  // namespace
}  // namespace vorlance
