#pragma once
// Sets or clears one environment variable for the life of the object and puts
// back what was there before; runs a call as on a full disk, in this process
// or in a child of its own.

#include <gtest/gtest.h>
#include <poll.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstdlib>
#include <exception>
#include <optional>
#include <string>

namespace vorlance::testing {

class ScopedEnv {
public:
    // std::nullopt clears the variable.
    ScopedEnv(const char* name, std::optional<std::string> value) : name_(name) {
        if (const char* old = std::getenv(name)) old_ = old;
        if (value)
            ::setenv(name, value->c_str(), 1);
        else
            ::unsetenv(name);
    }
    // A null pointer clears the variable.
    ScopedEnv(const char* name, const char* value)
        : ScopedEnv(name, value ? std::optional<std::string>(value) : std::nullopt) {}
    ~ScopedEnv() {
        if (old_)
            ::setenv(name_.c_str(), old_->c_str(), 1);
        else
            ::unsetenv(name_.c_str());
    }
    ScopedEnv(const ScopedEnv&) = delete;
    ScopedEnv& operator=(const ScopedEnv&) = delete;

private:
    std::string name_;
    std::optional<std::string> old_;
};

// Runs the call with the files this process writes limited to `bytes`, as a
// full disk limits them: a write beyond the limit fails with EFBIG (the
// signal it would raise is ignored meanwhile).
template <class Call>
auto with_file_size_limit(rlim_t bytes, Call call) {
    struct rlimit saved {};
    ::getrlimit(RLIMIT_FSIZE, &saved);
    const auto old_handler = std::signal(SIGXFSZ, SIG_IGN);
    struct rlimit limited = saved;
    limited.rlim_cur = bytes;
    EXPECT_EQ(::setrlimit(RLIMIT_FSIZE, &limited), 0);
    struct restore_t {
        struct rlimit limit;
        void (*handler)(int);
        ~restore_t() {
            ::setrlimit(RLIMIT_FSIZE, &limit);
            std::signal(SIGXFSZ, handler);
        }
    } restore{saved, old_handler};
    return call();
}

// What a call run in a child process gave back.
struct child_outcome_t {
    bool ended = false;  // false: the watchdog killed the child
    int exit_code = -1;  // 0 when the call returned, 2 when it threw, else what ended the child
    std::string text;    // what the call returned, or what it threw
};

// Runs the call in a forked child and hands back the text it returns. The
// child ends with _exit, so nothing of the test program runs twice; a child
// still running after `watchdog` is killed, which the outcome tells. Fork
// before this process has started a GPU runtime: the child cannot use one
// the parent made.
template <class Call>
child_outcome_t run_in_child(Call call, std::chrono::seconds watchdog = std::chrono::seconds(60)) {
    int pipe_fds[2];
    child_outcome_t outcome;
    if (::pipe(pipe_fds) != 0) {
        ADD_FAILURE() << "no pipe for the child";
        return outcome;
    }
    const pid_t child = ::fork();
    if (child < 0) {
        ADD_FAILURE() << "no child process";
        ::close(pipe_fds[0]);
        ::close(pipe_fds[1]);
        return outcome;
    }
    if (child == 0) {
        ::close(pipe_fds[0]);
        std::string text;
        int code = 0;
        try {
            text = call();
        } catch (const std::exception& e) {
            text = e.what();
            code = 2;
        } catch (...) {
            text = "unknown exception";
            code = 2;
        }
        for (std::size_t done = 0; done < text.size();) {
            const ssize_t n = ::write(pipe_fds[1], text.data() + done, text.size() - done);
            if (n <= 0) break;
            done += static_cast<std::size_t>(n);
        }
        ::_exit(code);
    }
    ::close(pipe_fds[1]);
    const auto deadline = std::chrono::steady_clock::now() + watchdog;
    bool killed = false;
    for (;;) {
        const auto left =
            std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
        if (left.count() <= 0) {
            ::kill(child, SIGKILL);
            killed = true;
            break;
        }
        pollfd readable{pipe_fds[0], POLLIN, 0};
        const int ready = ::poll(&readable, 1, static_cast<int>(left.count()));
        if (ready < 0 && errno == EINTR) continue;
        if (ready <= 0) continue;
        char buffer[4096];
        const ssize_t n = ::read(pipe_fds[0], buffer, sizeof buffer);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) break;  // the child closed its end: it has ended
        outcome.text.append(buffer, static_cast<std::size_t>(n));
    }
    ::close(pipe_fds[0]);
    int status = 0;
    while (::waitpid(child, &status, 0) < 0 && errno == EINTR) {
    }
    outcome.ended = !killed;
    if (WIFEXITED(status))
        outcome.exit_code = WEXITSTATUS(status);
    else if (WIFSIGNALED(status))
        outcome.exit_code = 128 + WTERMSIG(status);
    return outcome;
}

// What a case run in a fresh process of the test program gave back.
struct fresh_run_t {
    bool started = false;  // false: no child process could be made
    bool ended = false;    // false: the watchdog killed the child
    int status = 0;        // the child's wait status
};

// Runs the one case `test_name` ("Suite.Case") of this test program in a
// fresh process (exec: a child forked after this process has started its GPU
// runtime could not use one), with the environment as it is; a child still
// running after `watchdog` is killed, which the outcome tells.
inline fresh_run_t run_case_in_fresh_process(const std::string& test_name,
                                             std::chrono::seconds watchdog = std::chrono::seconds(240)) {
    fresh_run_t run;
    char self[4096];
    const ssize_t length = ::readlink("/proc/self/exe", self, sizeof self - 1);
    if (length <= 0) return run;
    self[length] = '\0';
    std::string filter = "--gtest_filter=" + test_name;
    char* argv[] = {self, filter.data(), nullptr};
    const pid_t child = ::fork();
    if (child == 0) {
        ::execv(argv[0], argv);
        ::_exit(127);
    }
    if (child < 0) return run;
    run.started = true;
    const auto deadline = std::chrono::steady_clock::now() + watchdog;
    while (::waitpid(child, &run.status, WNOHANG) == 0) {
        if (std::chrono::steady_clock::now() > deadline) {
            ::kill(child, SIGKILL);
            ::waitpid(child, &run.status, 0);
            return run;
        }
        ::usleep(50 * 1000);
    }
    run.ended = true;
    return run;
}

// Runs the call in a child process whose files may hold `bytes` (SIGXFSZ
// ignored there, so a write past the limit fails with EFBIG): a full disk that
// touches nothing of the test program itself.
template <class Call>
child_outcome_t in_child_with_file_size_limit(rlim_t bytes, Call call,
                                              std::chrono::seconds watchdog = std::chrono::seconds(60)) {
    return run_in_child([&] { return with_file_size_limit(bytes, call); }, watchdog);
}

// Runs the call in a child process that is killed (SIGKILL) the moment one of
// its writes would take a file beyond `bytes`: a process ended in the middle
// of writing, as a user's kill or a crash ends it. Its outcome's exit code is
// 128 + SIGKILL when that happened.
template <class Call>
child_outcome_t killed_when_writing_beyond(rlim_t bytes, Call call) {
    return run_in_child([&] {
        std::signal(SIGXFSZ, [](int) { ::kill(::getpid(), SIGKILL); });
        struct rlimit limited {};
        ::getrlimit(RLIMIT_FSIZE, &limited);
        limited.rlim_cur = bytes;
        ::setrlimit(RLIMIT_FSIZE, &limited);
        return call();
    });
}

}  // namespace vorlance::testing
