/*
 * Holds process-wide values that other code reads through accessors: constant tables, a key from
 * the settings, mode flags and the installation path. Constants and the key are built once in
 * function-local statics. Flags are independent atomics, and the path is a string guarded by a
 * mutex.
 */
#include "vorlance/foundation/BuiltinData.h"

#include <atomic>
#include <mutex>

#include "vorlance/foundation/Settings.h"

namespace vorlance {

namespace {
// Constant-initialised, so these hold their defaults before any dynamic static initialiser runs.
std::atomic<bool> lut_generator_mode_value{false};
std::atomic<bool> camera_input_enabled_value{true};
std::atomic<int> host_color_mode_value{0};
std::atomic<int> legend_orientation_code_value{0};
}  // namespace

const std::vector<math::float3>& false_color_levels() {
    // Built on first use, which the static initialiser below makes happen
    // before main; the function form keeps a caller in another translation
    // unit's static initialiser from seeing an unbuilt vector.
    static const std::vector<math::float3> levels = {
        {0.28f, 0.16f, 0.31f}, {0.16f, 0.36f, 0.53f}, {0.22f, 0.48f, 0.61f}, {0.30f, 0.59f, 0.65f},
        {0.42f, 0.60f, 0.63f}, {0.51f, 0.55f, 0.48f}, {0.48f, 0.70f, 0.35f}, {0.59f, 0.64f, 0.59f},
        {0.84f, 0.53f, 0.50f}, {0.87f, 0.66f, 0.64f}, {0.85f, 0.86f, 0.78f}, {0.95f, 0.93f, 0.52f},
        {1.00f, 0.97f, 0.33f}, {0.95f, 0.65f, 0.23f}, {0.93f, 0.27f, 0.18f}, {0.80f, 0.10f, 0.05f},
    };
    return levels;
}

// Flattens the levels to x, y, z triples: 16 levels give 48 floats, and level i starts at index 3
// * i.
std::vector<float> false_color_palette() {
    const auto& levels = false_color_levels();
    std::vector<float> palette;
    palette.reserve(levels.size() * 3);
    for (const auto& level : levels) {
        palette.push_back(level.x.get());
        palette.push_back(level.y.get());
        palette.push_back(level.z.get());
    }
    return palette;
}

const std::string& default_film_profile_id() {
    static const std::string id = "kodak-vision3-250d";
    return id;
}

// The first outcome is kept for the life of the process, errors included, so settings that change
// afterwards have no effect here.
const Result<std::vector<uint8_t>>& profile_lut_key() {
    static const Result<std::vector<uint8_t>> key = []() -> Result<std::vector<uint8_t>> {
        const auto& settings = process_settings();
        if (!settings) return fail(settings.error());
        return settings->get_hex_bytes(setting_key::profile_lut_key, 32);
    }();
    return key;
}

namespace {
std::mutex& installation_path_mutex() {
    static std::mutex mutex;
    return mutex;
}
std::string& installation_path_value() {
    static std::string path;
    return path;
}
}  // namespace

// Returns a copy made while the lock is held; a later set_installation_path cannot alter the
// string a caller already has.
std::string installation_path() {
    std::lock_guard<std::mutex> guard(installation_path_mutex());
    return installation_path_value();
}
void set_installation_path(const std::string& path) {
    std::lock_guard<std::mutex> guard(installation_path_mutex());
    installation_path_value() = path;
}

bool lut_generator_mode() {
    return lut_generator_mode_value.load();
}
void set_lut_generator_mode(bool enabled) {
    lut_generator_mode_value.store(enabled);
}
bool camera_input_enabled() {
    return camera_input_enabled_value.load();
}
int host_color_mode() {
    return host_color_mode_value.load();
}
int legend_orientation_code() {
    return legend_orientation_code_value.load();
}

namespace {
// The comma expression runs both builders for their side effect. The key is left out, so this line
// reads no settings.
const bool builtin_data_made = (false_color_levels(), default_film_profile_id(), true);
}  // namespace

}  // namespace vorlance
