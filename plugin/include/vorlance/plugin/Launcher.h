#pragma once
// The launcher of the plug-in's companion programs (the LUT generator and the
// profile fetcher): checks the program file, starts it with its arguments,
// waits until it has exited and then calls the on-exit callback, all on the
// caller's thread.
//
// Arguments travel as a vector to the child, each one arriving exactly as
// given, so a path with blanks or quotes cannot split into two arguments or
// add one. The joined command line (the program path, then each argument as a
// blank and the argument in double quotes) exists only for the log and for
// the message of a failed start.

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "vorlance/foundation/Error.h"

namespace vorlance::platform {

class LauncherProtocol {
public:
    // Checks that the program file exists and can be read: Error 0 and the
    // path stored, or Error 602 (no message) and the stored path kept.
    virtual Error set_executable(const std::string& path) = 0;
    // Replaces the arguments.
    virtual void set_arguments(const std::vector<std::string>& arguments) = 0;
    // Starts the stored program with the stored arguments and returns once it
    // has exited: Error 0 (whatever its exit code), then the callback gets
    // (process id, 0). When nothing could be started the callback gets
    // (-1, -1) and the result is Error 500 "CreateProcess failed for <command
    // line>". The flag is not used.
    virtual Error run(bool wait) = 0;
    // Replaces the callback called at the end of run.
    virtual void set_on_exit(std::function<void(int32_t, int32_t)> on_exit) = 0;
    // -1; nothing changes it.
    virtual int32_t status() const = 0;
    virtual ~LauncherProtocol() = default;
};

// The facade: owns one implementation and forwards every call to it.
class Launcher : public LauncherProtocol {
public:
    Launcher();

    Error set_executable(const std::string& path) override { return impl_->set_executable(path); }
    void set_arguments(const std::vector<std::string>& arguments) override { impl_->set_arguments(arguments); }
    Error run(bool wait) override { return impl_->run(wait); }
    void set_on_exit(std::function<void(int32_t, int32_t)> on_exit) override { impl_->set_on_exit(std::move(on_exit)); }
    int32_t status() const override { return impl_->status(); }

private:
    std::unique_ptr<LauncherProtocol> impl_;
};

namespace winos {

// The implementation over the operating system's process calls.
class Launcher : public LauncherProtocol {
public:
    Error set_executable(const std::string& path) override;
    void set_arguments(const std::vector<std::string>& arguments) override;
    Error run(bool wait) override;
    void set_on_exit(std::function<void(int32_t, int32_t)> on_exit) override;
    int32_t status() const override { return status_; }

    // The arguments as the command line shows them: for each, a blank and the
    // argument in double quotes (nothing inside is escaped: this text is
    // never parsed).
    std::string argument_tail() const;
    // The stored program path, then the argument tail.
    std::string command_line() const;

private:
    std::string executable_;
    std::vector<std::string> arguments_;
    int32_t status_ = -1;
    std::function<void(int32_t, int32_t)> on_exit_;
};

}  // namespace winos

namespace impl {

// The object the facade creates.
class Launcher final : public winos::Launcher {};

}  // namespace impl
}  // namespace vorlance::platform
