#include "vorlance/plugin/Buttons.h"

#include <fcntl.h>
#include <signal.h>
#include <stdlib.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstring>
#include <ctime>
#include <memory>
#include <mutex>
#include <sstream>
#include <string>
#include <vector>

#include "vorlance/foundation/Files.h"
#include "vorlance/foundation/Log.h"
#include "vorlance/plugin/Effect.h"
#include "vorlance/plugin/Launcher.h"
#include "vorlance/plugin/Params.h"
#include "vorlance/plugin/PluginPaths.h"
#include "vorlance/plugin/StateWriter.h"
#include "vorlance/user/User.h"

namespace vorlance::plugin {

namespace {

constexpr const char* state_file_extension = ".vlpreset";

// The folder of the temporary state files: TMPDIR when set and not empty,
// else /tmp.
std::string state_file_folder() {
    const std::string folder = getenv_utf8("TMPDIR");
    return folder.empty() ? "/tmp" : folder;
}

// The state files of the exports under way, removed when a signal that may
// end the host arrives while the LUT generator runs (Ctrl-C in the terminal
// reaches the host and the generator alike): the unwinding that removes a
// file otherwise never happens then, and nothing would remove it later. The
// handler goes in front of what the process had and hands the signal on to
// it unchanged: the default ends the process as before; a handler of the host
// or of a library (the compiler inside an OpenCL runtime installs one that
// cleans up and ends the process at once) runs as before. Such a handler may
// also let the host go on; the generator has read its look at its start by
// then, so the file is removed all the same. An ignored signal stays ignored.
class StateFileSignalGuard {
public:
    explicit StateFileSignalGuard(const std::string& path) {
        if (path.size() >= path_capacity) return;
        std::scoped_lock lock(mutex());
        for (size_t i = 0; i < slot_count && slot_ < 0; ++i) {
            Slot& slot = slots()[i];
            if (slot.used.load()) continue;
            std::memcpy(slot.path, path.c_str(), path.size() + 1);
            slot.used.store(true);
            slot_ = int(i);
        }
        if (slot_ >= 0 && active()++ == 0) install();
    }
    ~StateFileSignalGuard() {
        if (slot_ < 0) return;
        std::scoped_lock lock(mutex());
        slots()[size_t(slot_)].used.store(false);
        if (--active() == 0) restore();
    }
    StateFileSignalGuard(const StateFileSignalGuard&) = delete;
    StateFileSignalGuard& operator=(const StateFileSignalGuard&) = delete;

private:
    static constexpr int watched[] = {SIGHUP, SIGINT, SIGQUIT, SIGTERM};
    static constexpr size_t watched_count = sizeof watched / sizeof watched[0];
    static constexpr size_t slot_count = 8;
    static constexpr size_t path_capacity = 4096;

    struct Slot {
        std::atomic<bool> used{false};
        char path[path_capacity] = {};
    };
    struct Dispositions {
        struct sigaction previous[watched_count];
        bool installed[watched_count] = {};
    };

    // Read by the handler, which takes no lock: a slot's path is complete
    // before it is marked used, and the earlier dispositions are kept
    // before the handler is installed.
    static Slot* slots() {
        static Slot all[slot_count];
        return all;
    }
    static Dispositions& dispositions() {
        static Dispositions d;
        return d;
    }
    static std::mutex& mutex() {
        static std::mutex m;
        return m;
    }
    static int& active() {
        static int count = 0;
        return count;
    }

    static void on_signal(int signal) {
        const int saved = errno;
        for (size_t i = 0; i < slot_count; ++i)
            if (slots()[i].used.load()) ::unlink(slots()[i].path);
        // The signal is blocked while this runs: raised again with the
        // earlier disposition, it goes where it would have gone once this
        // returns.
        for (size_t i = 0; i < watched_count; ++i)
            if (watched[i] == signal) ::sigaction(signal, &dispositions().previous[i], nullptr);
        ::raise(signal);
        errno = saved;
    }

    static void install() {
        Dispositions& d = dispositions();
        for (size_t i = 0; i < watched_count; ++i) {
            if (::sigaction(watched[i], nullptr, &d.previous[i]) != 0) continue;
            if ((d.previous[i].sa_flags & SA_SIGINFO) == 0 && d.previous[i].sa_handler == SIG_IGN) continue;
            struct sigaction action {};
            action.sa_handler = on_signal;
            sigfillset(&action.sa_mask);
            action.sa_flags = SA_RESTART;
            d.installed[i] = ::sigaction(watched[i], &action, nullptr) == 0;
        }
    }

    // Put back, unless the process has set another disposition meanwhile.
    static void restore() {
        Dispositions& d = dispositions();
        for (size_t i = 0; i < watched_count; ++i) {
            if (!d.installed[i]) continue;
            d.installed[i] = false;
            struct sigaction current {};
            if (::sigaction(watched[i], nullptr, &current) == 0 && (current.sa_flags & SA_SIGINFO) == 0 &&
                current.sa_handler == on_signal)
                ::sigaction(watched[i], &d.previous[i], nullptr);
        }
    }

    int slot_ = -1;
};

// A temporary state file: made open, and deleted by remove() (once) or at
// the latest when the object goes.
class StateFile {
public:
    // Creates "<folder>/<container id>_<seconds>_<six random characters>
    // .vlpreset" exclusively with mode 0600. Error 602 "state file <template>
    // could not be created: <reason>".
    static Result<std::unique_ptr<StateFile>> Make(const std::string& folder, const std::string& container_id,
                                                   std::time_t seconds);
    ~StateFile();
    StateFile(const StateFile&) = delete;
    StateFile& operator=(const StateFile&) = delete;

    const std::string& path() const { return path_; }
    // Writes the whole text and closes the file. Error 604 "state file <path>
    // could not be written: <reason>" (a full disk, a size limit).
    Error write(const std::string& text);
    // Deletes the file, once; later calls do nothing, so a name another
    // program may have taken since is never touched.
    void remove();

private:
    StateFile(std::string path, int descriptor)
        : path_(std::move(path)),
          descriptor_(descriptor),
          signal_guard_(std::make_unique<StateFileSignalGuard>(path_)) {}
    void close();

    std::string path_;
    int descriptor_ = -1;
    bool removed_ = false;
    std::unique_ptr<StateFileSignalGuard> signal_guard_;
};

std::string container_id_of(const std::shared_ptr<platform::User>& user) {
    return user ? user->container_id() : std::string(plugin_container_id);
}

// The on-exit callback of the export: the LUT generator has exited, or could
// not be started; either way the file is done with.
void remove_state_file_on_exit(StateFile& file, int32_t, int32_t) {
    log_message(" **** Vorlance open lut generator remove file: %s ON EXIT", file.path().c_str());
    file.remove();
}

// The look of the parameters as the LUT generator reads it back.
Result<std::string> state_document(PF_ParamDef* const* params, const std::shared_ptr<platform::User>& user) {
    State state;
    fill_state_from_params(state, params);
    std::ostringstream text;
    const Error written = user ? write_state_json(state, text, *user) : write_state_json(state, text);
    if (written) return fail(written);
    return text.str();
}

Result<std::unique_ptr<StateFile>> StateFile::Make(const std::string& folder, const std::string& container_id,
                                                   std::time_t seconds) {
    std::string name = folder + path_separator + container_id + "_" + std::to_string(int64_t(seconds)) + "_XXXXXX" +
                       state_file_extension;
    std::vector<char> path(name.begin(), name.end());
    path.push_back('\0');
    // Exclusive creation with mode 0600 under a name no one can guess; an
    // existing entry of that name, a symbolic link included, is never opened.
    const int descriptor = mkostemps(path.data(), int(std::strlen(state_file_extension)), O_CLOEXEC);
    if (descriptor < 0) return fail(602, "state file " + name + " could not be created: " + std::strerror(errno));
    return std::unique_ptr<StateFile>(new StateFile(path.data(), descriptor));
}

StateFile::~StateFile() {
    close();
    remove();
}

Error StateFile::write(const std::string& text) {
    size_t written = 0;
    while (written < text.size() && descriptor_ >= 0) {
        const ssize_t n = ::write(descriptor_, text.data() + written, text.size() - written);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) {
            const std::string reason = n < 0 ? std::strerror(errno) : "nothing written";
            close();
            return Error(604, "state file " + path_ + " could not be written: " + reason);
        }
        written += size_t(n);
    }
    if (descriptor_ < 0) return Error(604, "state file " + path_ + " could not be written: it is closed");
    const int closed = ::close(descriptor_);
    descriptor_ = -1;
    if (closed != 0) return Error(604, "state file " + path_ + " could not be written: " + std::strerror(errno));
    return Error();
}

void StateFile::close() {
    if (descriptor_ >= 0) ::close(descriptor_);
    descriptor_ = -1;
}

void StateFile::remove() {
    if (removed_) return;
    removed_ = true;
    close();
    ::unlink(path_.c_str());
    signal_guard_.reset();
}

}  // namespace

void export_lut(PF_ParamDef* const* params, const std::shared_ptr<platform::User>& user) {
    const std::string program = lut_generator_path();
    platform::Launcher launcher;
    // A missing program shows as the failed start below.
    launcher.set_executable(program);
    log_message(" **** Vorlance open lut generator: path %s ", program.c_str());

    const std::string container_id = container_id_of(user);
    auto file = StateFile::Make(state_file_folder(), container_id, std::time(nullptr));
    if (!file) {
        log_message(true, "LUT Generator: %s", file.error().message().c_str());
        return;
    }
    StateFile& state_file = **file;
    const auto document = state_document(params, user);
    const Error written = document ? state_file.write(*document) : document.error();
    if (written) {
        // The generator would only meet a cut or empty look.
        log_message(true, "LUT Generator: %s", written.message().c_str());
        state_file.remove();
        return;
    }

    const std::string module = gpu_library_path();
    const std::string installation = installation_path();
    log_message(
        " **** Vorlance open lut generator: --container %s --title %s --gpu-lib-path %s --installation-path %s "
        "--profile-state-file %s",
        container_id.c_str(), lut_generator_title, module.c_str(), installation.c_str(), state_file.path().c_str());
    launcher.set_arguments({"--profile-state-file", state_file.path(), "--container", container_id, "--title",
                            lut_generator_title, "--gpu-lib-path", module, "--installation-path", installation});
    launcher.set_on_exit(
        [&state_file](int32_t pid, int32_t code) { remove_state_file_on_exit(state_file, pid, code); });
    if (const Error run = launcher.run(true)) log_message(true, "LUT Generator: %s", run.message().c_str());
    log_message(" **** Vorlance open lut generator: %s... ", "done");
}

void check_profiles(const std::shared_ptr<platform::User>& user) {
    const std::string program = profile_fetcher_path();
    log_message(" **** Vorlance profile fetcher path: %s ", program.c_str());
    platform::Launcher launcher;
    launcher.set_executable(program);
    launcher.set_arguments({"--container", container_id_of(user), "--title", profile_fetcher_title});
    const Error run = launcher.run(true);
    log_message(" **** Vorlance launcher retrurned: %s ", run.message().c_str());
}

}  // namespace vorlance::plugin
