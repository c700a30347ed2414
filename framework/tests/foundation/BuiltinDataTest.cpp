/*
 * Checks built-in data and process-wide settings: the false colour palette, some fixed defaults, a
 * mode switch and a key loaded from a settings file. The key test writes the file and points
 * VORLANCE_SETTINGS at it before the first read, because the loaded result is kept for the rest of
 * the process. It then has several threads ask for the key at once and compares the addresses they
 * get.
 */
#include "vorlance/foundation/BuiltinData.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <thread>
#include <vector>

#include "TestDir.h"
#include "vorlance/foundation/Settings.h"

namespace vorlance {
namespace {

TEST(BuiltinDataTest, FalseColorPaletteFlattensTheLevels) {
    ASSERT_EQ(false_color_levels().size(), 16u);
    const std::vector<float> palette = false_color_palette();
    ASSERT_EQ(palette.size(), 48u);
    EXPECT_EQ(palette[0], 0.28f);
    EXPECT_EQ(palette[1], 0.16f);
    EXPECT_EQ(palette[2], 0.31f);
    EXPECT_EQ(palette[36], 1.00f);  // entry 12
    EXPECT_EQ(palette[37], 0.97f);
    EXPECT_EQ(palette[38], 0.33f);
    EXPECT_EQ(palette[45], 0.80f);
    EXPECT_EQ(palette[46], 0.10f);
    EXPECT_EQ(palette[47], 0.05f);
    // Entry i occupies floats 3 * i to 3 * i + 2, so 16 levels give 48 floats. The middle one must
    // equal the y of the same level, which ties the flat order to the level table.
    for (std::size_t i = 0; i < 16; ++i) {
        EXPECT_EQ(palette[3 * i + 1], false_color_levels()[i].y.get()) << i;
        for (int c = 0; c < 3; ++c) {
            EXPECT_GE(palette[3 * i + c], 0.0f);
            EXPECT_LE(palette[3 * i + c], 1.0f);
        }
    }
}

TEST(BuiltinDataTest, FixedValuesAndProcessSettings) {
    EXPECT_EQ(default_film_profile_id(), "kodak-vision3-250d");
    EXPECT_TRUE(camera_input_enabled());
    EXPECT_EQ(host_color_mode(), 0);
    EXPECT_EQ(legend_orientation_code(), 0);

    EXPECT_FALSE(lut_generator_mode());  // only the LUT generator's main sets it
    set_lut_generator_mode(true);
    EXPECT_TRUE(lut_generator_mode());
    set_lut_generator_mode(false);
    EXPECT_FALSE(lut_generator_mode());
}

TEST(BuiltinDataTest, ProfileLutKeyIsReadOnceFromTheSettings) {
    // Each test case runs in a process of its own, so this is the first read
    // of the process settings here.
    const auto dir = vorlance::testing::fresh_test_dir();
    // The 64 letters 'a' written to this file are read as hex digits, two to a byte, which gives
    // the 32 bytes of 0xAA expected below.
    const auto path = dir / "settings.json";
    { std::ofstream(path) << R"({"profile_lut_key": ")" << std::string(64, 'a') << "\"}"; }
    ::chmod(path.c_str(), 0600);
    ::setenv("VORLANCE_SETTINGS", path.c_str(), 1);

    // Each thread writes its own slot, so the vector needs no lock, and the joins come before the
    // slots are read. The index is captured by value because the loop goes on changing it.
    std::vector<const Result<std::vector<uint8_t>>*> seen(8);
    std::vector<std::thread> threads;
    for (std::size_t i = 0; i < seen.size(); ++i) threads.emplace_back([&seen, i] { seen[i] = &profile_lut_key(); });
    for (auto& t : threads) t.join();
    // Equal addresses show that the threads share one loaded object, not equal copies.
    for (const auto* key : seen) EXPECT_EQ(key, seen[0]);

    const auto& key = profile_lut_key();
    ASSERT_TRUE(key) << key.error().message();
    EXPECT_EQ(*key, std::vector<uint8_t>(32, 0xAA));

    // Loaded once: a later change of the environment or the file changes nothing.
    ::setenv("VORLANCE_SETTINGS", (dir / "other.json").c_str(), 1);
    std::filesystem::remove(path);
    // The variable now names a file this test does not write and the first file is gone, so a
    // second load could not produce this key.
    EXPECT_EQ(profile_lut_key().value(), std::vector<uint8_t>(32, 0xAA));
    EXPECT_TRUE(process_settings());
}

}  // namespace
}  // namespace vorlance
