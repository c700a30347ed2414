#pragma once
// What the profile stages' tests and cross-backend cases share: the LUTs of
// their profiles, profile files made of them, the process's profile LUT key
// and the host lattice of a LUT.
//
// The LUTs mix their channels and bend them, so that a swapped axis, a
// mirrored read or a wrong blend between two of them shows in the image. They
// are level 4 (16 entries per axis, a 64 x 64 image).

#include <unistd.h>

#include <sys/stat.h>
#include <algorithm>
#include <array>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <random>
#include <stdexcept>
#include <string>
#include <vector>

#include "ProfileReference.h"
#include "vorlance/fixtures/ProfileFixtures.h"
#include "vorlance/foundation/BuiltinData.h"
#include "vorlance/foundation/Settings.h"

namespace vorlance::profile_test {

inline constexpr uint32_t lut_level = 4;

inline const fixtures::square_lut_t& under_lut() {
    static const auto lut = fixtures::square_lut_texels(lut_level, [](float r, float g, float b) {
        return std::array<float, 3>{0.7f * r + 0.1f * g, 0.75f * g + 0.1f * b, 0.65f * b + 0.15f * r};
    });
    return lut;
}
inline const fixtures::square_lut_t& normal_lut() {
    static const auto lut = fixtures::square_lut_texels(lut_level, [](float r, float g, float b) {
        return std::array<float, 3>{0.1f + 0.5f * r * g + 0.4f * r * r, 0.05f + 0.9f * g * (1.0f - 0.2f * b),
                                    0.2f * r + 0.75f * b * b};
    });
    return lut;
}
inline const fixtures::square_lut_t& over_lut() {
    static const auto lut = fixtures::square_lut_texels(lut_level, [](float r, float g, float b) {
        return std::array<float, 3>{1.0f - 0.8f * (1.0f - r) * (1.0f - r), 0.3f + 0.7f * g * g,
                                    0.15f + 0.6f * b + 0.25f * g};
    });
    return lut;
}
// A camera LUT that rotates the channels: red from green, green from blue,
// blue from red, each bent.
inline const fixtures::square_lut_t& camera_lut() {
    static const auto lut = fixtures::square_lut_texels(lut_level, [](float r, float g, float b) {
        return std::array<float, 3>{0.05f + 0.9f * g * g, 0.1f + 0.8f * b, 1.0f - 0.9f * (1.0f - r) * (1.0f - r)};
    });
    return lut;
}

// The 3D LUT the GPU makes of a square LUT image: entry (r, g, b) of the
// image, each 8-bit channel read as value / 256 (the texture input's scale
// for 8-bit images).
inline film_reference::HostLut host_lut(const fixtures::square_lut_t& lut) {
    film_reference::HostLut out;
    out.n = static_cast<int>(lut.entries());
    out.entries.reserve(static_cast<size_t>(out.n) * out.n * out.n);
    for (uint32_t b = 0; b < lut.entries(); ++b)
        for (uint32_t g = 0; g < lut.entries(); ++g)
            for (uint32_t r = 0; r < lut.entries(); ++r) {
                const uint8_t* p = lut.entry(r, g, b);
                out.entries.push_back({p[0] / 256.0, p[1] / 256.0, p[2] / 256.0});
            }
    return out;
}

// How far a backend's read of the LUT may lie from an exact trilinear read.
// The CUDA hardware, and the stand-in as it, holds the filter weight of each
// axis with 8 fractional bits, so a read may miss by 1/512 of the step between
// neighbouring entries along each axis: the bound sums, for the worst channel,
// the largest step along each axis. PoCL filters in full single precision.
inline double filtered_read_bound(const fixtures::square_lut_t& lut) {
    const auto h = host_lut(lut);
    double step[3][3] = {};  // [channel][axis]
    for (int b = 0; b < h.n; ++b)
        for (int g = 0; g < h.n; ++g)
            for (int r = 0; r < h.n; ++r) {
                for (int axis = 0; axis < 3; ++axis) {
                    int next[3] = {r, g, b};
                    if (++next[axis] >= h.n) continue;
                    for (int c = 0; c < 3; ++c) {
                        const double d = std::fabs(h.at(next[0], next[1], next[2])[c] - h.at(r, g, b)[c]);
                        step[c][axis] = std::max(step[c][axis], d);
                    }
                }
            }
    double worst = 0.0;
    for (const auto& channel : step) worst = std::max(worst, channel[0] + channel[1] + channel[2]);
    return worst / 512.0;
}

// The tolerances of the profile stages against their host models: a few
// units in the last place of values near 1 where reads are exact, and the
// filtered-read bound where they are not. The film stage passes a read
// through the paper compensation (slope up to 1.51) and the expansion after
// compression (slope up to 1.17), so its bound is twice its worst LUT's.
inline float camera_tolerance(bool filtered_reads_are_8_bit) {
    static const float bound = float(filtered_read_bound(camera_lut()));
    return (filtered_reads_are_8_bit ? bound : 0.0f) + 4e-6f;
}
inline float film_tolerance(bool filtered_reads_are_8_bit) {
    static const float bound =
        float(2.0 * std::max({filtered_read_bound(under_lut()), filtered_read_bound(normal_lut()),
                              filtered_read_bound(over_lut())}));
    return (filtered_reads_are_8_bit ? bound : 0.0f) + 1e-5f;
}

inline void write_file(const std::filesystem::path& path, const std::string& text) {
    std::filesystem::create_directories(path.parent_path());
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out << text;
    if (!out.flush()) throw std::runtime_error("could not write " + path.string());
}

// A film profile file with these LUT images (0 under, 1 normal, 2 over).
inline void write_film_profile(const std::filesystem::path& path, const std::vector<uint8_t>& key,
                               const std::vector<std::vector<uint8_t>>& images, const std::string& id = "test-film") {
    fixtures::profile_fixture_t fixture{fixtures::ProfileKind::film, {{"nsid", id, {}}}, {}};
    for (const auto& image : images) fixture.luts.push_back({image, {}});
    write_file(path, fixtures::make_profile_xmp(fixture, key));
}

// A camera profile file with this LUT image.
inline void write_camera_profile(const std::filesystem::path& path, const std::vector<uint8_t>& key,
                                 const std::vector<uint8_t>& image) {
    fixtures::profile_fixture_t fixture{fixtures::ProfileKind::camera, {{"nsid", "test-camera", {}}}, {{image, {}}}};
    write_file(path, fixtures::make_profile_xmp(fixture, key));
}

// A folder of this process below the test run's folder: the cases of a test
// program run as processes of their own and side by side.
inline std::filesystem::path process_folder(const std::string& name) {
    const char* root = std::getenv("VORLANCE_TEST_TMP");
    const std::filesystem::path base =
        root && *root ? std::filesystem::path(root) : std::filesystem::temp_directory_path() / "vorlance_profiles";
    const auto folder = base / (name + "_" + std::to_string(::getpid()));
    std::filesystem::create_directories(folder);
    return folder;
}

// The process's profile LUT key, as the profile passes read it: the
// "profile_lut_key" of the settings file VORLANCE_SETTINGS names. When none is
// named yet, a fresh random key is written to a settings file of this process
// (owner-only, as the settings reader demands) and named, before the process
// first reads its settings. Throws when the key cannot be had.
inline const std::vector<uint8_t>& process_key() {
    static const std::vector<uint8_t> key = [] {
        const char* named = std::getenv(settings_file_variable);
        if (!named || !*named) {
            std::random_device device;
            static const char digits[] = "0123456789abcdef";
            std::string hex;
            for (int i = 0; i < 32; ++i) {
                const unsigned byte = device() & 0xFFu;
                hex += digits[byte >> 4];
                hex += digits[byte & 15];
            }
            const auto path = process_folder("profile_key") / "settings.json";
            write_file(path, R"({"profile_lut_key": ")" + hex + R"("})");
            ::chmod(path.c_str(), 0600);
            ::setenv(settings_file_variable, path.c_str(), 1);
        }
        const auto& read = profile_lut_key();
        if (!read || read->size() != 32) throw std::runtime_error("the test's profile LUT key could not be read");
        return *read;
    }();
    return key;
}

}  // namespace vorlance::profile_test
