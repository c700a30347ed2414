// The compiled-in table pairs of the input colour-space catalogue: the listed
// entries within the tolerance below, the layout, the value range and the
// neutral axis of every table.

#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iterator>
#include <stdexcept>
#include <string>
#include <vector>

#include "vorlance/data/InputSpaceTables.h"

namespace vorlance::data {
namespace {

constexpr std::size_t n = input_space_table_size;

const float* entry(const float* table, std::size_t r, std::size_t g, std::size_t b) {
    return table + 4 * (r + n * g + n * n * b);
}

struct Listed {
    std::size_t pair;
    bool forward;
    std::size_t r, g, b;
    float value[3];
};

// Every entry the catalogue lists for its tables.
const Listed listed[] = {
    {1, true, 0, 0, 0, {0.09387f, 0.09387f, 0.09387f}},
    {1, true, 32, 32, 32, {0.44857f, 0.44857f, 0.44857f}},
    {1, true, 64, 64, 64, {0.78459f, 0.78459f, 0.78459f}},
    {1, true, 64, 0, 0, {0.57241f, 0.37027f, 0.22274f}},
    {1, false, 0, 0, 0, {0, 0, 0}},
    {1, false, 32, 32, 32, {0.67338f, 0.67336f, 0.67336f}},
    {1, false, 64, 64, 64, {1, 1, 1}},
    {1, false, 64, 0, 0, {1, 0.94955f, 0.93938f}},
    {2, true, 0, 0, 0, {0, 0, 0}},
    {2, true, 32, 32, 32, {0.49999f, 0.49999f, 0.49999f}},
    {2, true, 64, 64, 64, {1, 1, 1}},
    {2, true, 64, 0, 0, {0.74949f, 0.24919f, 0.22149f}},
    {2, false, 0, 0, 0, {0, 0, 0}},
    {2, false, 32, 32, 32, {0.50001f, 0.50001f, 0.50001f}},
    {2, false, 64, 64, 64, {1, 1, 1}},
    {2, false, 64, 0, 0, {0.99614f, 0, 0.10487f}},
    {3, true, 0, 0, 0, {0, 0, 0}},
    {3, true, 32, 32, 32, {0.36797f, 0.36797f, 0.36797f}},
    {3, true, 64, 64, 64, {1, 1, 1}},
    {3, true, 64, 0, 0, {0.53214f, 0.17888f, 0.15306f}},
    {3, false, 0, 0, 0, {0, 0, 0}},
    {3, false, 32, 32, 32, {0.70398f, 0.70398f, 0.70398f}},
    {3, false, 64, 64, 64, {0.99695f, 0.99695f, 0.99695f}},
    {3, false, 64, 0, 0, {1, 0, 0}},
    {4, true, 0, 0, 0, {0, 0, 0}},
    {4, true, 32, 32, 32, {0.45897f, 0.45897f, 0.45897f}},
    {4, true, 64, 64, 64, {1, 1, 1}},
    {4, true, 64, 0, 0, {0.96776f, 0, 0}},
    {4, false, 0, 0, 0, {0.09287f, 0.09287f, 0.09287f}},
    {4, false, 32, 32, 32, {0.52493f, 0.52493f, 0.52493f}},
    {4, false, 64, 64, 64, {1, 1, 1}},
    {4, false, 64, 0, 0, {1, 0.09287f, 0.09287f}},
};

// The tables are computed from the public definitions of the spaces (see
// tools/gen_input_space_tables); this is how close they come, per pair, in
// encoded units. Pair 1 is the ACES output transform and matches to 7e-4.
// Pair 2 is a plain gamut conversion and matches its in-gamut entries to
// 1e-5; its one clipped entry and the pairs with fitted tone curves (3 and 4)
// are the looser ones.
constexpr double tolerance[5] = {0, 0.0010, 0.0040, 0.0055, 0.0040};

TEST(InputSpaceTables, ListedEntriesWithinTolerance) {
    for (const auto& l : listed) {
        SCOPED_TRACE("pair " + std::to_string(l.pair) + (l.forward ? " forward (" : " inverse (") +
                     std::to_string(l.r) + ", " + std::to_string(l.g) + ", " + std::to_string(l.b) + ")");
        const auto& pair = input_space_table_pair(l.pair);
        const float* e = entry(l.forward ? pair.forward : pair.inverse, l.r, l.g, l.b);
        for (int c = 0; c < 3; ++c) EXPECT_NEAR(e[c], l.value[c], tolerance[l.pair]);
        EXPECT_EQ(e[3], 1.0f);
    }
}

TEST(InputSpaceTables, PairNumbersOutsideOneToFourAreRefused) {
    EXPECT_THROW(input_space_table_pair(0), std::out_of_range);
    EXPECT_THROW(input_space_table_pair(5), std::out_of_range);
    EXPECT_EQ(input_space_table_floats, 1098500u);
    for (std::size_t k = 1; k <= 4; ++k) {
        const auto& pair = input_space_table_pair(k);
        EXPECT_NE(pair.forward, pair.inverse);
        EXPECT_EQ(&input_space_table_pair(k), &pair);
        // Embedded 64-byte aligned, so every four-float entry is aligned for
        // vector loads and an upload can read the table where it lies.
        EXPECT_EQ(reinterpret_cast<std::uintptr_t>(pair.forward) % 64, 0u);
    }
}

TEST(InputSpaceTables, EveryValueIsFiniteInRangeWithOpaqueAlpha) {
    for (std::size_t k = 1; k <= 4; ++k) {
        for (const float* table : {input_space_table_pair(k).forward, input_space_table_pair(k).inverse}) {
            std::size_t bad = 0, bad_alpha = 0;
            for (std::size_t i = 0; i < input_space_table_floats; i += 4) {
                for (int c = 0; c < 3; ++c)
                    if (!std::isfinite(table[i + c]) || table[i + c] < 0.0f || table[i + c] > 1.0f) ++bad;
                if (table[i + 3] != 1.0f) ++bad_alpha;
            }
            EXPECT_EQ(bad, 0u) << "pair " << k;
            EXPECT_EQ(bad_alpha, 0u) << "pair " << k;
        }
    }
}

// Along the grey axis every table keeps grey grey and never runs backwards;
// a table written in the wrong axis order or with a wrong stride breaks this.
TEST(InputSpaceTables, GreyAxisStaysGreyAndRises) {
    for (std::size_t k = 1; k <= 4; ++k) {
        for (const float* table : {input_space_table_pair(k).forward, input_space_table_pair(k).inverse}) {
            float previous = -1.0f;
            for (std::size_t i = 0; i < n; ++i) {
                const float* e = entry(table, i, i, i);
                EXPECT_NEAR(e[0], e[1], 1e-4) << "pair " << k << " index " << i;
                EXPECT_NEAR(e[1], e[2], 1e-4) << "pair " << k << " index " << i;
                EXPECT_GE(e[1], previous) << "pair " << k << " index " << i;
                previous = e[1];
            }
        }
    }
}

// Trilinear lookup of a table at a point of the unit cube.
std::array<float, 3> lookup(const float* table, const float* p) {
    std::size_t i0[3];
    float f[3];
    for (int a = 0; a < 3; ++a) {
        const float x = std::clamp(p[a], 0.0f, 1.0f) * (n - 1);
        i0[a] = std::min<std::size_t>(static_cast<std::size_t>(x), n - 2);
        f[a] = x - i0[a];
    }
    std::array<float, 3> out{};
    for (int corner = 0; corner < 8; ++corner) {
        float w = 1;
        std::size_t at[3];
        for (int a = 0; a < 3; ++a) {
            const int bit = corner >> a & 1;
            w *= bit ? f[a] : 1 - f[a];
            at[a] = i0[a] + bit;
        }
        const float* e = entry(table, at[0], at[1], at[2]);
        for (int c = 0; c < 3; ++c) out[c] += w * e[c];
    }
    return out;
}

// The two tables of a pair undo each other where nothing is clipped: going
// out through the forward table and back in through the inverse one returns
// the working value (up to the lattice interpolation). The output transform
// of pair 1 clips display channels at 0 right beside saturated working
// colours, and a lattice cell that straddles that clip cannot follow it, so
// pair 1 is held to this only away from it (every channel 0.3 or more).
TEST(InputSpaceTables, InverseUndoesForwardInsideTheGamut) {
    for (std::size_t k = 1; k <= 4; ++k) {
        const auto& pair = input_space_table_pair(k);
        const std::size_t first = k == 1 ? 22 : 4;
        double worst = 0;
        std::size_t checked = 0;
        for (std::size_t b = first; b < n - 4; b += 6)
            for (std::size_t g = first; g < n - 4; g += 6)
                for (std::size_t r = first; r < n - 4; r += 6) {
                    const float* out = entry(pair.forward, r, g, b);
                    if (std::min({out[0], out[1], out[2]}) <= 0.01f || std::max({out[0], out[1], out[2]}) >= 0.99f)
                        continue;  // clipped on the way out
                    const auto back = lookup(pair.inverse, out);
                    const float w[3] = {r / 64.0f, g / 64.0f, b / 64.0f};
                    for (int c = 0; c < 3; ++c) worst = std::max(worst, std::abs(double(back[c]) - w[c]));
                    ++checked;
                }
        EXPECT_GT(checked, 50u) << "pair " << k;
        EXPECT_LT(worst, 0.03) << "pair " << k;
    }
}

TEST(InputSpaceTables, GeneratorRecomputesTheSameTables) {
    const char* tmp = std::getenv("VORLANCE_TEST_TMP");
    ASSERT_NE(tmp, nullptr);
    const std::string dir = tmp;
    ASSERT_EQ(std::system(("mkdir -p '" + dir + "'").c_str()), 0);
    const std::string out = dir + "/pair3.f32";
    ASSERT_EQ(std::system(("'" VORLANCE_GEN_INPUT_SPACE_TABLES "' 3 '" + out + "' '" + out + ".txt'").c_str()), 0);
    std::ifstream in(out, std::ios::binary);
    const std::vector<char> bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    ASSERT_EQ(bytes.size(), 2 * input_space_table_floats * sizeof(float));
    const auto& pair = input_space_table_pair(3);
    EXPECT_EQ(std::memcmp(bytes.data(), pair.forward, input_space_table_floats * sizeof(float)), 0);
    EXPECT_EQ(std::memcmp(bytes.data() + input_space_table_floats * sizeof(float), pair.inverse,
                          input_space_table_floats * sizeof(float)),
              0);
}

}  // namespace
}  // namespace vorlance::data
