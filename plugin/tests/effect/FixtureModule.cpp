// The fixture plug-in: the effect built over the controller test doubles,
// whose list sizes a test chooses before it sends global set-up, and which
// tells the folder its OpenCL backend keeps built programs in and whether
// the user container of a set-up still lives.

#include <cstdio>
#include <memory>
#include <string>

#include "FixtureControls.h"
#include "vorlance/gpu/Settings.h"
#include "vorlance/plugin/Effect.h"

extern "C" __attribute__((visibility("default"))) void vorlance_fixture_lists(
    const vorlance::plugin::fixtures::ListSizes* sizes) {
    vorlance::plugin::fixtures::install_fixture_factories(*sizes);
}

// Writes the program cache folder (empty: no cache) into the buffer and
// returns its length.
extern "C" __attribute__((visibility("default"))) size_t vorlance_fixture_program_cache(char* buffer, size_t size) {
    const std::string folder = vorlance::gpu_library_path();
    std::snprintf(buffer, size, "%s", folder.c_str());
    return folder.size();
}

namespace {
std::weak_ptr<vorlance::platform::User>& watched_user() {
    static std::weak_ptr<vorlance::platform::User> user;
    return user;
}
}  // namespace

// Watches the user container global set-up made last (without holding it);
// returns whether there is one.
extern "C" __attribute__((visibility("default"))) bool vorlance_fixture_watch_user() {
    watched_user() = vorlance::plugin::plugin_user();
    return !watched_user().expired();
}

// Whether the watched container still lives.
extern "C" __attribute__((visibility("default"))) bool vorlance_fixture_watched_user_lives() {
    return !watched_user().expired();
}
