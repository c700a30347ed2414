// The functions of the device-code library, run in probe kernels on PoCL and
// on the CUDA stand-in, against a host reference written from their
// definitions and against each other. Every table carries NaN, infinities and
// out-of-range inputs where the function takes them.

#include <gtest/gtest.h>
#include <immintrin.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <limits>
#include <memory>
#include <string>
#include <vector>

#include "HostReference.h"
#include "ProbeBackends.h"

namespace {

using namespace vorlance::probe;
using namespace vorlance::reference;

constexpr float nan_value = std::numeric_limits<float>::quiet_NaN();
constexpr float inf = std::numeric_limits<float>::infinity();

// Copies the representation, which avoids breaking the aliasing rules. It tells apart values that
// compare equal: 0.0f gives 0 and -0.0f gives 0x80000000.
uint32_t bits(float v) {
    uint32_t u;
    std::memcpy(&u, &v, sizeof u);
    return u;
}

// Equal within a relative tolerance, NaN equal to NaN, infinities equal when
// their signs are.
bool close(float a, float b, float relative, float absolute = 0.0f) {
    // NaN has to be dealt with first, because every ordinary comparison with it is false and two
    // matching NaNs would count as different.
    if (std::isnan(a) || std::isnan(b)) return std::isnan(a) && std::isnan(b);
    // Without this line a finite value would pass as close to infinity: the difference and the
    // relative bound would both be infinite, and inf <= inf holds.
    if (std::isinf(a) || std::isinf(b)) return a == b;
    // The relative part scales with the larger magnitude: near 100, a tolerance of 1e-5 allows
    // about 0.001. The absolute part matters near zero, where the relative one shrinks away. With
    // both at 0 the values must be equal, though 0.0 and -0.0 still match.
    return std::fabs(a - b) <= absolute + relative * std::fmax(std::fabs(a), std::fabs(b));
}

// ---- The two backends, made once for the whole run.

class DeviceLibrary : public ::testing::Test {
protected:
    // Runs once before the first test of the suite. The order matters: OpenCL gets index 0, and
    // its results are what the tests name "first" and compare the other backend with.
    static void SetUpTestSuite() {
        backends_.push_back(make_opencl_backend());
        backends_.push_back(make_standin_backend());
    }
    // Releases the backends when the suite ends instead of leaving them to static destruction.
    static void TearDownTestSuite() { backends_.clear(); }

    // Runs on every backend; returns one result list per backend.
    static std::vector<std::vector<std::vector<uint8_t>>> run_all(const std::string& kernel,
                                                                  const std::vector<Arg>& args, size_t global_x,
                                                                  size_t global_y = 1) {
        // Indexed as all[backend][output][byte], in the order of backends_. The second index
        // counts outputs and not arguments, so a kernel's single output is at 0 even when inputs
        // precede it in the argument list.
        std::vector<std::vector<std::vector<uint8_t>>> all;
        for (const auto& backend : backends_) all.push_back(backend->run(kernel, args, global_x, global_y));
        return all;
    }

    // Static because googletest makes a new fixture object for each test, while the backends have
    // to outlive them all.
    static std::vector<std::unique_ptr<Backend>> backends_;
};

std::vector<std::unique_ptr<Backend>> DeviceLibrary::backends_;

TEST_F(DeviceLibrary, HashAndFloatConstructAreExactOnEveryDevice) {
    // The largest inputs make the later words wrap: for 0xFFFFFFFF, x + 1 is 0, which unsigned
    // arithmetic defines on host and device alike.
    const std::vector<uint32_t> inputs = {0u,          1u,          2u,          3u,          12345u,
                                          0x7FFFFFFFu, 0x80000000u, 0xDEADBEEFu, 0xFFFFFFFCu, 0xFFFFFFFFu};
    const int rows = static_cast<int>(inputs.size());
    // Each input yields five 32-bit results: hashes of one, two, three and four words, then the
    // float construction. Ten inputs need 10 * 5 * 4 = 200 bytes.
    const auto all =
        run_all("probe_hash", {input(inputs), output(inputs.size() * 5 * 4), integer(rows)}, inputs.size());
    for (size_t b = 0; b < all.size(); ++b) {
        SCOPED_TRACE(backends_[b]->name());
        const auto out = as<uint32_t>(all[b][0]);
        for (int i = 0; i < rows; ++i) {
            const uint32_t x = inputs[static_cast<size_t>(i)];
            SCOPED_TRACE(x);
            EXPECT_EQ(out[5 * i], ref_hash(x));
            // The words hashed are x, x + 1, x + 2 and x + 3. Every further word is hashed by
            // itself and XORed into x before the outer hash, so an error in any one of them
            // changes the result.
            EXPECT_EQ(out[5 * i + 1], ref_hash(x ^ ref_hash(x + 1)));
            EXPECT_EQ(out[5 * i + 2], ref_hash(x ^ ref_hash(x + 1) ^ ref_hash(x + 2)));
            EXPECT_EQ(out[5 * i + 3], ref_hash(x ^ ref_hash(x + 1) ^ ref_hash(x + 2) ^ ref_hash(x + 3)));
            EXPECT_EQ(out[5 * i + 4], bits(ref_float_construct(x)));
        }
        // The fixed points of the definitions.
        EXPECT_EQ(out[0], 0u);                                           // hash(0)
        EXPECT_EQ(from_bits(out[4]), 0.0f);                              // float_construct(0)
        // The all-ones input in the last row gives the largest result, one step of 2^-23 below 1.
        EXPECT_EQ(from_bits(out[5 * (rows - 1) + 4]), 1.0f - 0x1p-23f);  // float_construct(0xFFFFFFFF)
    }
}

TEST_F(DeviceLibrary, TransfersRandomNumbersAndLumaAgreeWithTheHostAndEachOther) {
    struct Transfer {
        float slope;
        float offset;
        int direction;
    };
    // Forward, inverse, none, slope 0 both ways, pow forward and inverse, a
    // negative slope and an unknown direction.
    const Transfer transfers[] = {{1.5f, 0.25f, 0}, {1.5f, 0.25f, 1}, {1.5f, 0.25f, 2},
                                  {0.0f, 0.25f, 0}, {0.0f, 0.25f, 1}, {2.2f, 0.0f, 0},
                                  {2.2f, 0.0f, 1},  {-1.0f, 0.5f, 1}, {1.5f, 0.25f, 3}};
    // Negative and infinite values, NaN, both zeros and extreme magnitudes are each combined with
    // every transfer.
    const float values[] = {0.0f, 0.18f, 1.0f, 2.5f, -0.5f, 1e-30f, 1e30f, inf, -inf, nan_value, -0.0f};
    std::vector<float> in;
    for (const Transfer& t : transfers) {
        // One row is four floats, so the direction travels as a float too. Small integers survive
        // the conversion exactly, and the cast in the checking loop recovers them.
        for (float v : values) in.insert(in.end(), {v, t.slope, t.offset, static_cast<float>(t.direction)});
    }
    // Nine transfers times eleven values make 99 rows. With twelve floats of output per row, the
    // buffer is 99 * 12 * 4 = 4752 bytes.
    const int rows = static_cast<int>(in.size() / 4);
    const auto all =
        run_all("probe_math", {input(in), output(in.size() / 4 * 12 * 4), integer(rows)}, static_cast<size_t>(rows));
    const auto first = as<float>(all[0][0]);
    // The kernel is not passed a fade, so 0.3 has to match the value built into the probe. The
    // usual smoothstep gives 0.3 * 0.3 * (3 - 0.6) = 0.216.
    const float fade = ref_smoothstep(0.0f, 1.0f, 0.3f);
    for (size_t b = 0; b < all.size(); ++b) {
        SCOPED_TRACE(backends_[b]->name());
        const auto out = as<float>(all[b][0]);
        for (int i = 0; i < rows; ++i) {
            const float v = in[4 * i];
            const float slope = in[4 * i + 1];
            const float offset = in[4 * i + 2];
            const int direction = static_cast<int>(in[4 * i + 3]);
            SCOPED_TRACE(::testing::Message() << "value " << v << " slope " << slope << " direction " << direction);
            const float* o = &out[12 * static_cast<size_t>(i)];
            const float log_ref = ref_linear_log(v, slope, offset, direction);
            const float pow_ref = ref_linear_pow(v, slope, direction);
            // No absolute tolerance here: for an input like 1e-30 even a tiny one would accept a
            // result of 0.
            EXPECT_PRED4(close, o[0], log_ref, 1e-5f, 0.0f);
            EXPECT_PRED4(close, o[1], pow_ref, 1e-5f, 0.0f);
            // Blending can cancel two terms to almost nothing, where a relative bound alone would
            // be too strict, so the mixes get 1e-7 on top.
            EXPECT_PRED4(close, o[2], ref_mix(v, log_ref, fade), 1e-5f, 1e-7f);
            EXPECT_PRED4(close, o[3], ref_mix(v, pow_ref, fade), 1e-5f, 1e-7f);
            // Slots 10 and 11 are held to the same references as slots 0 and 1.
            EXPECT_PRED4(close, o[10], log_ref, 1e-5f, 0.0f);
            EXPECT_PRED4(close, o[11], pow_ref, 1e-5f, 0.0f);
            // random: one hash of the bits, exact everywhere.
            const uint32_t hv = bits(v);
            // Slots 4 to 7 take one to four words: the bits of the value, the slope, the offset
            // and the direction. Since the bits are hashed, 0.0 and -0.0 are different inputs.
            EXPECT_EQ(bits(o[4]), bits(ref_float_construct(ref_hash(hv))));
            EXPECT_EQ(bits(o[5]), bits(ref_float_construct(ref_hash(hv ^ ref_hash(bits(slope))))));
            EXPECT_EQ(bits(o[6]),
                      bits(ref_float_construct(ref_hash(hv ^ ref_hash(bits(slope)) ^ ref_hash(bits(offset))))));
            EXPECT_EQ(bits(o[7]),
                      bits(ref_float_construct(ref_hash(hv ^ ref_hash(bits(slope)) ^ ref_hash(bits(offset)) ^
                                                        ref_hash(bits(in[4 * i + 3]))))));
            // The fractional part must match exactly: 2.5 and -0.5 both give 0.5. For an infinity
            // the host computes inf - inf, which is NaN, and close() then requires NaN from the
            // device.
            EXPECT_PRED4(close, o[8], v - std::floor(v), 0.0f, 0.0f);
            // Value, slope and offset serve as the three colour channels. For 1, 1.5 and 0.25 the
            // sum is 0.299 + 0.8805 + 0.0285 = 1.208.
            EXPECT_PRED4(close, o[9], 0.299f * v + 0.587f * slope + 0.114f * offset, 1e-6f, 1e-7f);
            // The two devices agree with each other at least as well.
            for (int k = 0; k < 12; ++k)
                EXPECT_PRED4(close, o[k], first[12 * static_cast<size_t>(i) + k], 1e-5f, 1e-7f);
        }
    }
    // The unchanged cases of the definitions.
    EXPECT_EQ(ref_linear_log(0.7f, 0.0f, 0.25f, 0), 0.7f);
    // Row 0 starts with the value 0.0f, whose bits are 0, so slot 4 is the hash of 0 turned into a
    // float.
    EXPECT_EQ(bits(as<float>(all[0][0])[4]), bits(ref_float_construct(ref_hash(0))));
    EXPECT_EQ(as<float>(all[0][0])[4], 0.0f);  // random(0.0) is 0
}

TEST_F(DeviceLibrary, TexelBoundaryAndCoordinates) {
    struct Case {
        int gid_x, gid_y, size_x, size_y;
        // The flags are floats because the kernel writes all four results into one float buffer.
        float inside, u, v, inside_1d;
    };
    // Coordinates are gid / (size - 1), so the last texel maps to 1 and a position outside goes
    // beyond it. A size of 1 would divide by zero and is expected to give 0. The one-dimensional
    // test ignores y: (5, 1080) is outside the 1920x1080 image but inside its row.
    const Case cases[] = {
        {1920, 5, 1920, 1080, 0, 1920.0f / 1919.0f, 5.0f / 1079.0f, 0},
        {1919, 1079, 1920, 1080, 1, 1, 1, 1},
        {0, 0, 1920, 1080, 1, 0, 0, 1},
        {5, 1080, 1920, 1080, 0, 5.0f / 1919.0f, 1080.0f / 1079.0f, 1},
        {0, 0, 1, 1, 1, 0, 0, 1},
        {32, 32, 33, 33, 1, 1, 1, 1},
        {0, 0, 0, 0, 0, 0, 0, 0},
    };
    std::vector<int> in;
    for (const Case& c : cases) in.insert(in.end(), {c.gid_x, c.gid_y, c.size_x, c.size_y});
    const int rows = static_cast<int>(std::size(cases));
    const auto all = run_all("probe_texel", {input(in), output(rows * 4 * 4), integer(rows)}, rows);
    for (size_t b = 0; b < all.size(); ++b) {
        SCOPED_TRACE(backends_[b]->name());
        const auto out = as<float>(all[b][0]);
        for (int i = 0; i < rows; ++i) {
            const Case& c = cases[i];
            SCOPED_TRACE(::testing::Message() << c.gid_x << "," << c.gid_y << " in " << c.size_x << "x" << c.size_y);
            EXPECT_EQ(out[4 * i], c.inside);
            // The quotient may be off by a few units in the last place, depending on how the
            // device divides; the flags may not.
            EXPECT_FLOAT_EQ(out[4 * i + 1], c.u);
            EXPECT_FLOAT_EQ(out[4 * i + 2], c.v);
            EXPECT_EQ(out[4 * i + 3], c.inside_1d);
        }
        // The last texel is exactly 1.
        EXPECT_EQ(out[4 * 1 + 1], 1.0f);
        // EXPECT_FLOAT_EQ above would also accept a value just below 1, so row 1, the bottom right
        // texel of 1920x1080, is checked again for equality.
        EXPECT_EQ(out[4 * 1 + 2], 1.0f);
    }
}

TEST_F(DeviceLibrary, SamplersAgreeWithTheHostAndEachOther) {
    const HostImage img = HostImage::make(10, 9, 7u);
    // Positions on and between texels, at the corners, outside on either side, so far off that an
    // int cannot hold them, and not finite in one or both coordinates.
    const std::vector<std::pair<float, float>> points = {
        {5, 7},        {0, 0},       {2.5f, 3.25f}, {9, 8},   {4.1f, 4.1f}, {-3, -2},       {20, 4},
        {7.75f, 0.5f}, {1e9f, 1e9f}, {-1e9f, 3},    {inf, 2}, {-inf, -inf}, {nan_value, 4}, {3, nan_value},
    };
    std::vector<float> in;
    for (const auto& [x, y] : points) in.insert(in.end(), {x, y});
    const int rows = static_cast<int>(points.size());
    // Each point yields five reads of four channels: bilinear in slots 0 to 3, bicubic in 4 to 7,
    // smooth bicubic in 8 to 11, box in 12 to 15 and the filtered read in 16 to 19. Fourteen
    // points take 14 * 20 * 4 = 1120 bytes.
    const auto all =
        run_all("probe_samplers",
                {image2d(img.rgba, img.width, img.height), input(in), output(rows * 20 * 4), integer(rows)}, rows);
    const auto first = as<float>(all[0][0]);
    for (size_t b = 0; b < all.size(); ++b) {
        SCOPED_TRACE(backends_[b]->name());
        const auto out = as<float>(all[b][0]);
        for (int i = 0; i < rows; ++i) {
            const auto [x, y] = points[static_cast<size_t>(i)];
            SCOPED_TRACE(::testing::Message() << "at " << x << ", " << y);
            const float* o = &out[20 * static_cast<size_t>(i)];
            const auto bilinear = ref_bilinear(img, x, y);
            const auto bicubic = ref_bicubic(img, x, y);
            const auto box = ref_box(img, x, y);
            for (int c = 0; c < 4; ++c) {
                EXPECT_PRED4(close, o[c], bilinear[c], 1e-5f, 1e-6f) << "bilinear channel " << c;
                EXPECT_PRED4(close, o[4 + c], bicubic[c], 1e-5f, 1e-6f) << "bicubic channel " << c;
                EXPECT_PRED4(close, o[12 + c], box[c], 1e-5f, 1e-6f) << "box channel " << c;
            }
            // Filtered reads: the stand-in's texture unit holds its filter
            // weights with 8 fractional bits, so it may differ from an exact
            // mix by 1/512 of a texel step (the texels lie in [0, 1]). Far
            // outside the texture a float has no fraction left to filter with,
            // and where the mirrored texel lands is the sampler's own affair.
            if (std::fabs(x) < 1e6f && std::fabs(y) < 1e6f) {
                // NaN and infinity also fail the range test above, so six of the fourteen points
                // skip these checks and eight get them.
                const auto smooth = ref_smooth_bicubic(img, x, y);
                const auto filtered = img.filtered(x, y);
                for (int c = 0; c < 4; ++c) {
                    // A step of 1/512 is about 0.00195. With an error of that size on each of the
                    // two axes the sum is about 0.0039, just within 4e-3.
                    EXPECT_NEAR(o[8 + c], smooth[c], 4e-3f) << "smooth bicubic channel " << c;
                    EXPECT_NEAR(o[16 + c], filtered[c], 4e-3f) << "filtered read channel " << c;
                    EXPECT_NEAR(o[8 + c], first[20 * static_cast<size_t>(i) + 8 + c], 4e-3f);
                }
            }
            // These are the slots that do not depend on the texture unit's filter, so the backends
            // must agree closely at every point, the far and non-finite ones included. Slots 8 to
            // 11 and 16 to 19 are left out because they need the wider tolerance.
            for (int k : {0, 1, 2, 3, 4, 5, 6, 7, 12, 13, 14, 15}) {
                EXPECT_PRED4(close, o[k], first[20 * static_cast<size_t>(i) + k], 1e-5f, 1e-6f);
            }
        }
    }
}

// A read at the integer position (5, 7) blends four texels with the weights
// 0.01, 0.09, 0.09 and 0.81: with one channel holding 1 at a single texel each
// time, the result is that texel's weight.
TEST_F(DeviceLibrary, BilinearAtAnIntegerPositionBlendsFourTexels) {
    struct Case {
        int x, y;
        float weight;
    };
    // The weights are products of one weight per axis: 0.1 for column 4 and 0.9 for column 5, 0.1
    // for row 6 and 0.9 for row 7. The four sum to 1, and the last two cases show that the
    // neighbours on the other side add nothing.
    const Case cases[] = {{4, 6, 0.01f}, {5, 6, 0.09f}, {4, 7, 0.09f}, {5, 7, 0.81f}, {6, 7, 0.0f}, {5, 8, 0.0f}};
    for (const Case& c : cases) {
        SCOPED_TRACE(::testing::Message() << "texel " << c.x << ", " << c.y);
        std::vector<float> rgba(10 * 9 * 4, 0.0f);
        // Four floats per texel, ten texels per row: texel (5, 7) starts at (7 * 10 + 5) * 4 =
        // 300, its first channel.
        rgba[(static_cast<size_t>(c.y) * 10 + c.x) * 4] = 1.0f;
        const std::vector<float> in = {5.0f, 7.0f};
        const auto all = run_all("probe_samplers", {image2d(rgba, 10, 9), input(in), output(20 * 4), integer(1)}, 1);
        for (size_t b = 0; b < all.size(); ++b) {
            SCOPED_TRACE(backends_[b]->name());
            EXPECT_NEAR(as<float>(all[b][0])[0], c.weight, 1e-6f);
        }
    }
}

TEST_F(DeviceLibrary, ReadChannelAndChannelBicubic) {
    constexpr int width = 6;
    constexpr int height = 4;
    std::vector<float> buffer(width * height);
    // The values run from 1.0 to 12.5 and are never 0, so a result of 0 can only mean that the
    // read fell outside the buffer.
    for (int i = 0; i < width * height; ++i) buffer[static_cast<size_t>(i)] = 1.0f + 0.5f * static_cast<float>(i);
    struct Case {
        float x, y;
        float channel;  // read_channel at the floor of (x, y)
    };
    // The index is floor(y) * 6 + floor(x), and only the index is checked against the 24 elements,
    // not x against the width. So (2.5, 1.5) reads element 8, which is 5.0, (6, 0) reads element
    // 6, and (7, 3) gives 25 and reads 0.
    const Case cases[] = {
        {0, 0, 1.0f},                   // first
        {5, 3, 1.0f + 0.5f * 23},       // last
        {6, 0, 1.0f + 0.5f * 6},        // beyond the row: the next row's first
        {-1, 0, 0.0f},                  // before the first
        {0, 4, 0.0f},                   // after the last
        {7, 3, 0.0f},                   // after the last, through x
        {2.5f, 1.5f, 1.0f + 0.5f * 8},  // inside, between texels
        {3e9f, 3e9f, 0.0f},             // far off: no wrap-around into the buffer
        {nan_value, 1, 0.0f},
    };
    std::vector<float> in;
    for (const Case& c : cases) in.insert(in.end(), {c.x, c.y});
    const int rows = static_cast<int>(std::size(cases));
    const auto all =
        run_all("probe_channel",
                {input(buffer), integer(width), integer(height), input(in), output(rows * 2 * 4), integer(rows)}, rows);
    auto read = [&](int x, int y) {
        // Computed in 64 bits, because a far-off y times the width would overflow an int and might
        // land inside the buffer.
        const long long index = static_cast<long long>(y) * width + x;
        return index < 0 || index >= width * height ? 0.0f : buffer[static_cast<size_t>(index)];
    };
    for (size_t b = 0; b < all.size(); ++b) {
        SCOPED_TRACE(backends_[b]->name());
        const auto out = as<float>(all[b][0]);
        for (int i = 0; i < rows; ++i) {
            const Case& c = cases[i];
            SCOPED_TRACE(::testing::Message() << "at " << c.x << ", " << c.y);
            EXPECT_EQ(out[2 * i], c.channel);
            // ref_cubic asks for neighbours by offset, and read() gives them the same row overrun
            // and zeros outside as the kernel's single read. The one channel is copied into all
            // four, so comparing element 0 is enough.
            const auto bicubic = ref_cubic(c.x, c.y, [&](int di, int dj, float sx, float sy) {
                const float v = read(HostImage::index(sx) + di, HostImage::index(sy) + dj);
                return std::array<float, 4>{v, v, v, v};
            });
            EXPECT_PRED4(close, out[2 * i + 1], bicubic[0], 1e-5f, 1e-6f);
        }
    }
}

TEST_F(DeviceLibrary, OneDimensionalLutAppliesPerChannelAndKeepsAlpha) {
    constexpr int size = 16;
    std::vector<float> lut;
    for (int i = 0; i < size; ++i) {
        // Runs from 0 to exactly 1 at entry 15. Each channel has a curve of its own, so a swapped
        // channel shows, and the constant 0.5 would show if alpha were taken from the table.
        const float t = static_cast<float>(i) / (size - 1);
        lut.insert(lut.end(), {t, t * t, std::sqrt(t), 0.5f});
    }
    // Five RGBA rows. 0.03125 and 0.96875 are the centres of the first and last entries, 1.5, -0.5
    // and 2.0 lie outside the table, and the alphas -3 and NaN would not survive a lookup or a
    // clamp.
    const std::vector<float> colours = {0,     0,  0,        0.25f,    1,    1, 1,    0.75f, 0.5f, 0.25f,
                                        0.75f, -3, 0.03125f, 0.96875f, 0.4f, 1, 1.5f, -0.5f, 2.0f, nan_value};
    const int rows = static_cast<int>(colours.size() / 4);
    const auto all =
        run_all("probe_lut1d", {image1d(lut), input(colours), output(colours.size() * 4), integer(rows)}, rows);
    // The linear sampler over one channel of the table.
    auto sample = [&](float u, int channel) {
        // Entry centres lie at (i + 0.5) / 16: 0.03125 gives x = 0, the first entry alone. For u =
        // 0, x is -0.5, halfway between entries -1 and 0, so the index has to be mirrored back
        // into the table.
        const float x = u * size - 0.5f;
        const int x0 = HostImage::index(x);
        const float a = x - std::floor(x);
        const float c0 = lut[static_cast<size_t>(HostImage::mirror(x0, size)) * 4 + channel];
        const float c1 = lut[static_cast<size_t>(HostImage::mirror(x0 + 1, size)) * 4 + channel];
        return ref_mix(c0, c1, a);
    };
    for (size_t b = 0; b < all.size(); ++b) {
        SCOPED_TRACE(backends_[b]->name());
        const auto out = as<float>(all[b][0]);
        for (int i = 0; i < rows; ++i) {
            SCOPED_TRACE(i);
            for (int c = 0; c < 3; ++c) EXPECT_NEAR(out[4 * i + c], sample(colours[4 * i + c], c), 1e-5f);
            // Alpha must come through unchanged. close() with zero tolerance is used because
            // EXPECT_EQ would reject the NaN.
            EXPECT_PRED4(close, out[4 * i + 3], colours[4 * i + 3], 0.0f, 0.0f);
        }
    }
}

// ---- The pass kernel.

TEST_F(DeviceLibrary, PassKernelCopiesEqualSizesExactlyAndResizesBetweenCorners) {
    const HostImage source = HostImage::make(100, 50, 11u);
    {
        // At equal sizes the pass has to return the source values themselves, so the comparison
        // has no tolerance.
        const auto all =
            run_all("kernel_vorlance_pass", {image2d(source.rgba, 100, 50), output_image2d(100, 50)}, 100, 50);
        for (size_t b = 0; b < all.size(); ++b) {
            SCOPED_TRACE(backends_[b]->name());
            EXPECT_EQ(as<float>(all[b][0]), source.rgba);
        }
    }
    const auto all =
        run_all("kernel_vorlance_pass", {image2d(source.rgba, 100, 50), output_image2d(200, 100)}, 200, 100);
    for (size_t b = 0; b < all.size(); ++b) {
        SCOPED_TRACE(backends_[b]->name());
        const auto out = as<float>(all[b][0]);
        // The first corner is the source's first texel exactly.
        for (int c = 0; c < 4; ++c) EXPECT_EQ(out[c], source.rgba[c]);
        // Every texel is the bilinear read at gid / (199, 99) * (99, 49).
        // PoCL builds with -cl-unsafe-math-optimizations, which may turn the
        // division into a multiplication by the reciprocal: the coordinates
        // then differ by an ulp, the colours by a few millionths.
        float largest = 0.0f;
        // Only the largest error is kept, so a mismatch fails once instead of up to 80000 times.
        for (int y = 0; y < 100; ++y) {
            for (int x = 0; x < 200; ++x) {
                // The corners map onto each other: x = 199 reads column 99 and y = 99 reads row
                // 49. In between, x = 100 reads at about 49.75.
                const auto expected = ref_bilinear(source, x / 199.0f * 99.0f, y / 99.0f * 49.0f);
                for (int c = 0; c < 4; ++c) {
                    largest =
                        std::fmax(largest, std::fabs(out[(static_cast<size_t>(y) * 200 + x) * 4 + c] - expected[c]));
                }
            }
        }
        EXPECT_LT(largest, 2e-5f);
        EXPECT_EQ(out.size(), as<float>(all[0][0]).size());
    }
}

// Half storage: the CUDA texture holds half bits in 16-bit unsigned channels,
// OpenCL a half-float image. Writes round to the nearest half (what F16C
// does); the pass reads them back as floats.
TEST_F(DeviceLibrary, PassKernelWritesHalfStorage) {
    // The table sits on the rounding edges of a half. 65504 is the largest finite half, 65519
    // still rounds down to it, and 65520 is the midpoint that becomes infinity. The smallest half
    // is about 5.96e-8, so 1e-8 becomes 0 and 6.0e-8 becomes that smallest value.
    const std::vector<float> values = {0.0f,  -0.0f,   1.0f,  1.0f / 3.0f, 0.1f, 65504.0f,  65519.0f, 65520.0f,
                                       1e-8f, 6.0e-8f, -2.5f, inf,         -inf, nan_value, 1e6f,     0.5f};
    const std::vector<float> rgba = values;  // 4 x 1 texels
    // Input and output have the same size, so no blending takes place and only the conversion to
    // half is tested.
    const auto all = run_all("kernel_vorlance_pass", {image2d(rgba, 4, 1), output_image2d(4, 1, true)}, 4, 1);
    for (size_t b = 0; b < all.size(); ++b) {
        SCOPED_TRACE(backends_[b]->name());
        const auto halves = as<uint16_t>(all[b][0]);
        // Stops here on a wrong size, since the loop below indexes both lists together.
        ASSERT_EQ(halves.size(), values.size());
        for (size_t i = 0; i < values.size(); ++i) {
            SCOPED_TRACE(values[i]);
            const uint16_t expected = _cvtss_sh(values[i], _MM_FROUND_TO_NEAREST_INT);
            if (std::isnan(values[i])) {
                // A NaN may carry different payload bits on different devices, so only its form is
                // checked: all exponent bits set and a mantissa that is not 0. An infinity,
                // 0x7C00, fails the second check.
                EXPECT_EQ(halves[i] & 0x7C00u, 0x7C00u);
                EXPECT_NE(halves[i] & 0x03FFu, 0u);
            } else {
                EXPECT_EQ(halves[i], expected);
            }
        }
    }
}

TEST_F(DeviceLibrary, HalfStorageIsReadAsFloatsAndFilteredLikeFloatStorage) {
    // The same image stored as halves: its texels are the half values.
    HostImage img = HostImage::make(10, 9, 5u);
    std::vector<uint16_t> halves;
    // The image is overwritten with what the halves can hold, so 0.1 would become about 0.09998.
    // The host references then start from the same texels as the device, and no rounding error is
    // left to allow for.
    for (float& v : img.rgba) {
        halves.push_back(_cvtss_sh(v, _MM_FROUND_TO_NEAREST_INT));
        v = _cvtsh_ss(halves.back());
    }
    {
        // Every half has an exact float value, so reading the halves into a float image of the
        // same size must be exact.
        const auto all = run_all("kernel_vorlance_pass", {image2d_half(halves, 10, 9), output_image2d(10, 9)}, 10, 9);
        for (size_t b = 0; b < all.size(); ++b) {
            SCOPED_TRACE(backends_[b]->name());
            EXPECT_EQ(as<float>(all[b][0]), img.rgba);
        }
    }
    // Four points as x, y pairs; the last, (-2, 11), lies outside the 10x9 image on both axes.
    const std::vector<float> in = {5, 7, 2.5f, 3.25f, 0.3f, 8.6f, -2, 11};
    const int rows = static_cast<int>(in.size() / 2);
    const auto all =
        run_all("probe_samplers", {image2d_half(halves, 10, 9), input(in), output(rows * 20 * 4), integer(rows)}, rows);
    for (size_t b = 0; b < all.size(); ++b) {
        SCOPED_TRACE(backends_[b]->name());
        const auto out = as<float>(all[b][0]);
        for (int i = 0; i < rows; ++i) {
            const float x = in[2 * i];
            const float y = in[2 * i + 1];
            SCOPED_TRACE(::testing::Message() << "at " << x << ", " << y);
            const auto bilinear = ref_bilinear(img, x, y);
            const auto smooth = ref_smooth_bicubic(img, x, y);
            const auto filtered = img.filtered(x, y);
            for (int c = 0; c < 4; ++c) {
                EXPECT_PRED4(close, out[20 * i + c], bilinear[c], 1e-5f, 1e-6f);
                // The bound is tighter than the 4e-3 used for float textures. CUDA's texture unit
                // does not filter half storage, so its 8-bit weights play no part in the result.
                EXPECT_NEAR(out[20 * i + 8 + c], smooth[c], 1e-4f);
                EXPECT_NEAR(out[20 * i + 16 + c], filtered[c], 1e-4f);
            }
        }
    }
}

}  // namespace
