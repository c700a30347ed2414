#include "vorlance/lut_generator/Pellara.h"

#include <fcntl.h>
#include <getopt.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <exception>
#include <memory>
#include <sstream>
#include <string>
#include <utility>

#include "vorlance/colorspace/StreamInput.h"
#include "vorlance/foundation/BuiltinData.h"
#include "vorlance/foundation/Files.h"
#include "vorlance/foundation/Log.h"
#include "vorlance/gpu/Settings.h"
#include "vorlance/lut_generator/CubeFormat.h"
#include "vorlance/lut_generator/LutGeneration.h"
#include "vorlance/state/State.h"
#include "vorlance/user/PrintMediaList.h"
#include "vorlance/user/StateProfiles.h"
#include "vorlance/user/User.h"

namespace vorlance::lut_generator {

namespace {

// The look state's input space type of camera input.
constexpr int32_t camera_space_type = 30;

// A failure reported in an alert box; the run ends with -1.
struct Refusal {
    std::string message;
};

}  // namespace

pellara_options_t parse_pellara_options(int argc, char** argv) {
    pellara_options_t options;
    enum { scale_mode_off = 256 };
    static const option long_options[] = {
        {"title", required_argument, nullptr, 't'},
        {"container", required_argument, nullptr, 'c'},
        {"profile-state-file", required_argument, nullptr, 's'},
        {"gpu-lib-path", required_argument, nullptr, 'p'},
        {"installation-path", required_argument, nullptr, 'i'},
        {"scale-mode-off", no_argument, nullptr, scale_mode_off},
        {nullptr, 0, nullptr, 0},
    };
    optind = 0;  // a fresh scan, also when called more than once in a process
    for (;;) {
        const int c = getopt_long(argc, argv, "t:c:s:p:i:", long_options, nullptr);
        if (c == -1) break;
        switch (c) {
            case 't':
                options.title = optarg;
                break;
            case 'c':
                options.container = optarg;
                break;
            case 's':
                options.profile_state_file = optarg;
                break;
            case 'p':
                options.gpu_lib_path = optarg;
                break;
            case 'i':
                options.installation_path = optarg;
                break;
            default:
                break;  // --scale-mode-off, unknown options, missing arguments
        }
    }
    return options;
}

std::string default_lut_file_name(const std::string& input_label, const std::string& film_label, size_t lut_size) {
    std::string name = "Vorlance-" + input_label + "-" + film_label + "-" + std::to_string(lut_size) + ".cube";
    // The name is proposed in the folder the user picks, so it must stay one
    // name there: a stock caption such as "5219/7219" would otherwise point
    // into a folder that does not exist, and "../" out of the chosen one.
    // The fixed prefix keeps it from starting with a dot: never a hidden
    // file, "." or "..".
    for (char& c : name)
        if (c == ' ' || c == path_separator || c == '\0') c = '_';
    return name;
}

namespace {

// The required options, first failure wins.
void check_options(const pellara_options_t& options, pellara_build_t build) {
    if (options.profile_state_file.empty()) throw Refusal{"Profile state file is not defined"};
    if (build == pellara_build_t::cuda && options.gpu_lib_path.empty())
        throw Refusal{"GPU library path is not defined"};
    if (options.installation_path.empty()) throw Refusal{"Installation path is not defined"};
    if (build == pellara_build_t::cuda && ::access(options.gpu_lib_path.c_str(), R_OK) != 0)
        throw Refusal{"GPU library path could not be opened"};
}

// The OpenCL build's program binary cache in the user's container. Its files
// are loaded as code, so, as in the plug-in, only a folder of the user's own
// serves: not a link, owned by this user, closed to others (one open to
// others is closed). The plug-in makes the folder; without it, or with one
// refused, every program is built from its source and nothing is kept.
std::string program_cache_folder(const platform::User& user) {
    if (user.container_dir().empty()) return std::string();
    const std::string folder = user.container_dir() + "/opencl_cache";
    struct stat info {};
    if (::lstat(folder.c_str(), &info) != 0) return std::string();
    if (const Error refused = make_private_directory(folder)) {
        log_message(true, "Lut generator: program cache %s %s", folder.c_str(), refused.message().c_str());
        return std::string();
    }
    return folder;
}

// The look the plug-in wrote, whole. The file is opened without blocking and
// checked on the opened descriptor: a FIFO in its place would otherwise hold
// the run in its open before any window shows, and a device would feed it
// without end.
std::string read_state_file(const std::string& path) {
    const int fd = ::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
    if (fd < 0) throw Refusal{"Profile state file " + path + " has not found"};
    struct stat info {};
    if (::fstat(fd, &info) != 0 || !S_ISREG(info.st_mode)) {
        ::close(fd);
        throw Refusal{"Profile state file " + path + " is not a regular file"};
    }
    std::string text;
    char buffer[65536];
    for (;;) {
        const ssize_t n = ::read(fd, buffer, sizeof buffer);
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) {
            const std::string reason = std::strerror(errno);
            ::close(fd);
            throw Refusal{"Profile state file " + path + " could not be read: " + reason};
        }
        if (n == 0) break;
        text.append(buffer, size_t(n));
    }
    ::close(fd);
    return text;
}

int export_run(const pellara_options_t& options, pellara_build_t build, PellaraDialogs& dialogs) {
    use_lut_gpu_settings();

    check_options(options, build);

    std::istringstream stream(read_state_file(options.profile_state_file));

    // The container id becomes a folder name: one with a separator or ".."
    // is refused here. Profiles are only read: the profile fetcher alone
    // writes them.
    Result<std::shared_ptr<platform::User>> made = platform::User::Make(
        options.container, platform::UserHolder::film_read_only | platform::UserHolder::camera_read_only);
    if (!made) throw Refusal{made.error().message()};
    platform::User& user = *made.value();

    if (build == pellara_build_t::opencl) {
        set_gpu_library_path(program_cache_folder(user));
    } else {
        set_gpu_library_path(options.gpu_lib_path);
    }
    set_installation_path(options.installation_path);
    set_lut_generator_mode(true);
    print::print_media_list();
    print::sync_print_media_list(user);

    State state;
    const auto catalogue = std::make_shared<processor::video::StreamInputPlugin>();
    const Error loaded = load_state(state, stream, user, catalogue);
    // A resolution the size table does not have fails like a bad state.
    const bool resolution_known = vorlance::lut_size_of_resolution(state.export_options.options.resolution) != 0;
    if (loaded || !resolution_known) {
        dialogs.alert(alert_heading, lut_generation_hint);
        const std::string message = loaded ? loaded.message() : "export resolution outside 0..2";
        log_message(true, "Lut generator error: %s", message.c_str());
        return -1;
    }

    const auto film = user.film_storage()->get_locked_by_key(state.film.profile.id_hash, -1);
    if (!film) throw Refusal{"Film profile is not found"};
    const auto print = user.print_storage()->get_locked_by_key(state.print_options.print_media.profile.id_hash, -1);
    const std::string print_label = print ? print.value().caption : "-";
    std::string input_label = state.input.space.name;
    if (state.input.space.type == camera_space_type) {
        const auto camera = user.camera_storage()->get(state.input.camera.profile.id_hash, -1);
        if (!camera) throw Refusal{lut_generation_hint};
        input_label = camera.value().caption;
    }
    const std::string film_label = film.value().caption;
    const size_t lut_size = vorlance::lut_size_of_resolution(state.export_options.options.resolution);

    const std::vector<std::string> paths =
        dialogs.ask_save_paths(options.title, default_lut_file_name(input_label, film_label, lut_size));
    // Each file starts from the loaded state, not from an earlier file's copy.
    for (const std::string& path : paths)
        generate_lut(path, state, input_label, film_label, print_label, user, dialogs);
    return 0;
}

}  // namespace

int run_pellara(const pellara_options_t& options, pellara_build_t build, PellaraDialogs& dialogs) {
    std::string failure;
    try {
        return export_run(options, build, dialogs);
    } catch (const Refusal& refusal) {
        dialogs.alert(alert_heading, refusal.message);
        return -1;
    } catch (const std::exception& error) {
        failure = error.what();
    } catch (...) {
        failure = "unknown error";
    }
    // The container or a storage threw instead of returning its failure.
    dialogs.alert(alert_heading, lut_generation_hint);
    log_message(true, "Lut generator error: %s", failure.c_str());
    return -1;
}

}  // namespace vorlance::lut_generator
