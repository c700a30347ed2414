#include <cstdio>
#include <exception>
#include <functional>
#include <mutex>
#include <system_error>
#include <utility>

#include "vorlance/damage/PatchRepository.h"
#include "vorlance/foundation/Encodings.h"
#include "vorlance/foundation/Files.h"
#include "vorlance/foundation/Log.h"
#include "vorlance/gates/GateCatalogue.h"
#include "vorlance/gpu/Settings.h"
#include "vorlance/plugin/Controls.h"
#include "vorlance/plugin/Effect.h"
#include "vorlance/plugin/HostSuites.h"
#include "vorlance/plugin/Lists.h"
#include "vorlance/plugin/PluginPaths.h"
#include "vorlance/user/User.h"

#if VORLANCE_TAVREL_RENDER
#include "vorlance/image/GateCache.h"
#endif

namespace vorlance::plugin {

namespace {

std::mutex& user_mutex() {
    static std::mutex mutex;
    return mutex;
}

std::shared_ptr<platform::User>& user_slot() {
    static std::shared_ptr<platform::User> user;
    return user;
}

// What switching the overscan off resets: the gate cache the renders of this
// module share, so that the next frame with the overscan on draws its gate and
// perforation frames afresh and the prepared frames are released meanwhile.
std::function<void()> gate_cache_reset() {
#if VORLANCE_TAVREL_RENDER
    return [] { GateCache::instance().reset(); };
#else
    return {};  // a module that does not render has no gate cache
#endif
}

void set_user(std::shared_ptr<platform::User> user) {
    std::shared_ptr<platform::User> previous;
    {
        std::scoped_lock lock(user_mutex());
        previous = std::exchange(user_slot(), std::move(user));
    }
    // The previous container is released outside the lock.
}

// The plug-in file's path as the host reports it: the first host gives UTF-16,
// the second host 8-bit text. Empty when the host gives nothing.
std::string plugin_file_path(const PF_InData& in_data) {
    if (!in_data.utils || !in_data.utils->get_platform_data) return std::string();
    if (in_data.appl_id == PF_APPL_ID_SECOND_HOST) {
        char path[PF_MAX_PLATFORM_PATH] = {};
        if (in_data.utils->get_platform_data(in_data.effect_ref, PF_PlatData_EXE_FILE_PATH_DEPRECATED, path) !=
            PF_Err_NONE)
            return std::string();
        path[PF_MAX_PLATFORM_PATH - 1] = '\0';
        return path;
    }
    char16_t path[PF_MAX_PLATFORM_PATH] = {};
    if (in_data.utils->get_platform_data(in_data.effect_ref, PF_PlatData_EXE_FILE_PATH_W, path) != PF_Err_NONE)
        return std::string();
    path[PF_MAX_PLATFORM_PATH - 1] = u'\0';
    // UTF-8 throughout the system, whatever the folder's characters.
    return utf16_to_utf8(path);
}

// The second host takes only the pixel formats an effect lists, in order.
void register_pixel_formats(const PF_InData& in_data, PF_OutData& out_data) {
    const ScopedSuite<PF_PixelFormatSuite1> suite(&in_data, PF_PIXEL_FORMAT_SUITE_NAME, PF_PIXEL_FORMAT_SUITE_VERSION);
    if (!suite || !suite->clear_supported_pixel_formats || !suite->add_supported_pixel_format) missing_suite(out_data);
    suite->clear_supported_pixel_formats(in_data.effect_ref);
    for (const uint32_t format : {PrPixelFormat_VUYA_4444_32f, PrPixelFormat_BGRA_4444_32f, PrPixelFormat_VUYA_4444_8u,
                                  PrPixelFormat_BGRA_4444_8u})
        suite->add_supported_pixel_format(in_data.effect_ref, format);
}

// The plug-in only reads the profile databases: the profile fetcher installs
// profiles and brings the databases in line with their schema.
std::shared_ptr<platform::User> make_user() {
    auto user = platform::User::Make(plugin_container_id,
                                     platform::UserHolder::film_read_only | platform::UserHolder::camera_read_only);
    if (!user) {
        log_message(true, " **** User container %s: %s", plugin_container_id, user.error().message().c_str());
        return nullptr;
    }
    return *user;
}

// The OpenCL build keeps the programs it builds in the user's container and
// loads them from there as trusted code, so the folder must be the user's
// alone. Without a container, or with a folder that cannot be made private,
// there is no cache: programs are built from their source every time.
void set_program_cache(const std::shared_ptr<platform::User>& user) {
    std::string folder;
    if (user) {
        folder = user->container_dir() + "/" + program_cache_folder_name;
        if (const Error refused = make_private_directory(folder)) {
            log_message(true, " **** Program cache %s %s", folder.c_str(), refused.message().c_str());
            folder.clear();
        }
    }
    set_gpu_library_path(folder);
}

// The plug-in's log also goes to a file, for a host that shows no standard
// error: the one VORLANCE_LOGFILE names, else "VorlancePluginLog.txt" in the
// user's container, which is the user's own (a fixed name in the shared
// temporary folder could be taken first by another account, or be a link
// planted there). Without either, standard error alone.
void set_plugin_log_file(const std::shared_ptr<platform::User>& user) {
    std::string path = getenv_utf8("VORLANCE_LOGFILE").empty() ? std::string() : log_file_path();
    if (path.empty() && user) path = user->container_dir() + path_separator + "VorlancePluginLog.txt";
    set_log_file(path);
}

}  // namespace

std::shared_ptr<platform::User> plugin_user() {
    std::scoped_lock lock(user_mutex());
    return user_slot();
}

PF_Err GlobalSetup(PF_InData* in_data, PF_OutData* out_data, bool gpu_module) {
    if (!in_data || !out_data) return PF_Err_BAD_CALLBACK_PARAM;
    const std::string installation = installation_folder_of(plugin_file_path(*in_data));
    log_message("Plugin path %s", installation.c_str());
    set_plugin_paths(installation, gpu_module);
    // The build that loads a module file loads it from beside itself.
    if (gpu_module) vorlance::set_gpu_library_path(gpu_library_path());

    out_data->my_version = PF_version(7, 5, 0, PF_Stage_RELEASE, 0);
    out_data->out_flags = PF_OutFlag_DEEP_COLOR_AWARE | PF_OutFlag_NON_PARAM_VARY;
    out_data->out_flags2 =
        PF_OutFlag2_SUPPORTS_GPU_RENDER_F32 | PF_OutFlag2_FLOAT_COLOR_AWARE | PF_OutFlag2_SUPPORTS_SMART_RENDER;

    if (in_data->appl_id == PF_APPL_ID_SECOND_HOST) register_pixel_formats(*in_data, *out_data);

    try {
        // The damage patch and gate repositories are made (and loaded) here,
        // so that the first frame does not wait for them.
        patch_repo();
        gate_repo();
        set_user(make_user());
        set_plugin_log_file(plugin_user());
        if (!gpu_module) set_program_cache(plugin_user());
        install_list_factories(gate_cache_reset());
        make_controllers(plugin_user());
    } catch (const std::system_error& e) {
        log_message(true, " **** system error: %s ", e.what());
    } catch (const std::exception& e) {
        log_message(true, " **** std::exception: %s ", e.what());
    } catch (...) {
        log_message(true, " **** unknown error");
    }
    return PF_Err_NONE;
}

void GlobalSetdown() {
    delete_controllers();
    set_user(nullptr);
    set_log_file("");
}

}  // namespace vorlance::plugin
