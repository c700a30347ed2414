/*
 * Runs an external program for a caller that first sets the executable, the arguments and, if
 * wanted, an exit callback. The setters only store; run hands path and arguments to run_to_exit
 * and reports the outcome both through the callback and as the returned Error.
 */
#include "vorlance/plugin/Launcher.h"

#include "vorlance/foundation/Files.h"
#include "vorlance/foundation/Log.h"
#include "vorlance/platform/winos/Process.h"

namespace vorlance::platform {

Launcher::Launcher() : impl_(std::make_unique<impl::Launcher>()) {}

namespace winos {

Error Launcher::set_executable(const std::string& path) {
    // A non-zero result refuses the path and leaves the earlier executable_ in place.
    if (check_file_access(path, 4)) return Error(602, std::string());
    executable_ = path;
    return Error();
}

void Launcher::set_arguments(const std::vector<std::string>& arguments) {
    arguments_ = arguments;
}

void Launcher::set_on_exit(std::function<void(int32_t, int32_t)> on_exit) {
    on_exit_ = std::move(on_exit);
}

std::string Launcher::argument_tail() const {
    std::string tail;
    // Each argument brings its own leading space, so arguments a and b c give "a" "b c", ready to
    // follow the path.
    for (const std::string& argument : arguments_) tail += " \"" + argument + "\"";
    return tail;
}

std::string Launcher::command_line() const {
    return executable_ + argument_tail();
}

Error Launcher::run(bool /*wait*/) {
    // The child gets path and arguments separately; the joined command_line() serves only the
    // messages below.
    const Result<pid_t> child = run_to_exit(executable_, arguments_);
    if (!child) {
        log_message(true, " **** platform::Launcher Error: %s: %s %s:%i", command_line().c_str(),
                    child.error().message().c_str(), __FILE__, __LINE__);
        // On failure the callback gets -1, -1 before the Error is returned.
        if (on_exit_) on_exit_(-1, -1);
        return Error(500, "CreateProcess failed for " + command_line());
    }
    if (on_exit_) on_exit_(int32_t(*child), 0);
    return Error();
}

}  // namespace winos
}  // namespace vorlance::platform
