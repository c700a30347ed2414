#include "vorlance/plugin/PluginPaths.h"

#include <mutex>

#include "vorlance/foundation/Files.h"

namespace vorlance::plugin {

namespace {

struct Paths {
    std::string installation;
    std::string gpu_library;
    std::string profile_fetcher;
    std::string lut_generator;
};

// Written by global set-up only, which the host sends before anything else,
// but read from render threads; the lock keeps a repeated set-up from handing
// a reader a half-replaced string.
std::mutex& paths_mutex() {
    static std::mutex mutex;
    return mutex;
}

Paths& paths() {
    static Paths value;
    return value;
}

std::string read(std::string Paths::*member) {
    std::scoped_lock lock(paths_mutex());
    return paths().*member;
}

}  // namespace

std::string installation_folder_of(const std::string& plugin_file_path) {
    const size_t last = plugin_file_path.rfind(path_separator);
    return last == std::string::npos ? plugin_file_path : plugin_file_path.substr(0, last);
}

void set_plugin_paths(const std::string& installation, bool with_gpu_module) {
    // Without a folder (the host gave no path) nothing is derived: the files
    // would otherwise be looked for at the root of the file system.
    Paths next{installation, {}, {}, {}};
    if (!installation.empty()) {
        const std::string folder = installation + path_separator;
        if (with_gpu_module) next.gpu_library = folder + gpu_module_file_name;
        next.profile_fetcher = folder + profile_fetcher_file_name;
        next.lut_generator = folder + lut_generator_file_name;
    }
    std::scoped_lock lock(paths_mutex());
    paths() = std::move(next);
}

std::string installation_path() {
    return read(&Paths::installation);
}
std::string gpu_library_path() {
    return read(&Paths::gpu_library);
}
std::string profile_fetcher_path() {
    return read(&Paths::profile_fetcher);
}
std::string lut_generator_path() {
    return read(&Paths::lut_generator);
}

}  // namespace vorlance::plugin
