#include "vorlance/platform/winos/Process.h"

#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>

#include <cerrno>
#include <cstring>

#include "vorlance/foundation/Log.h"

extern char** environ;

namespace vorlance::platform::winos {

namespace {

// The spawn settings, released however the start ends.
struct SpawnSettings {
    SpawnSettings() {
        posix_spawn_file_actions_init(&actions);
        posix_spawnattr_init(&attributes);
    }
    ~SpawnSettings() {
        posix_spawnattr_destroy(&attributes);
        posix_spawn_file_actions_destroy(&actions);
    }
    SpawnSettings(const SpawnSettings&) = delete;
    SpawnSettings& operator=(const SpawnSettings&) = delete;

    posix_spawn_file_actions_t actions;
    posix_spawnattr_t attributes;
};

}  // namespace

Result<pid_t> run_to_exit(const std::string& program, const std::vector<std::string>& arguments) {
    for (const std::string& argument : arguments)
        if (argument.find('\0') != std::string::npos) return fail(500, "an argument holds a zero byte");

    std::vector<char*> argv;
    argv.push_back(const_cast<char*>(program.c_str()));
    for (const std::string& argument : arguments) argv.push_back(const_cast<char*>(argument.c_str()));
    argv.push_back(nullptr);

    SpawnSettings settings;
    // The host's descriptors (its project files, sockets, pipes) stay with the
    // host, and the child starts with no signal blocked or ignored whatever the
    // host's thread had set.
    int status = posix_spawn_file_actions_addclosefrom_np(&settings.actions, 3);
    sigset_t none;
    sigset_t all;
    sigemptyset(&none);
    sigfillset(&all);
    if (status == 0) status = posix_spawnattr_setsigmask(&settings.attributes, &none);
    if (status == 0) status = posix_spawnattr_setsigdefault(&settings.attributes, &all);
    if (status == 0)
        status = posix_spawnattr_setflags(&settings.attributes, POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF);
    pid_t pid = -1;
    if (status == 0)
        status = posix_spawn(&pid, program.c_str(), &settings.actions, &settings.attributes, argv.data(), environ);
    if (status != 0) return fail(500, std::strerror(status));

    int exit_status = 0;
    while (waitpid(pid, &exit_status, 0) == -1) {
        if (errno == EINTR) continue;
        // ECHILD: the host has asked the system to reap its children itself,
        // so the child is gone once the wait returns.
        log_message(" **** platform::winos::run_to_exit wait for %d ended: %s", int(pid), std::strerror(errno));
        break;
    }
    return pid;
}

}  // namespace vorlance::platform::winos
