#include "vorlance/foundation/Log.h"

#include <atomic>
#include <cstdarg>
#include <cstdio>

#include "vorlance/foundation/Files.h"

namespace vorlance {

namespace {
std::atomic<LogObserver> log_observer{nullptr};

void observe(bool is_error, const char* format, va_list arguments) {
    const LogObserver observer = log_observer.load();
    if (!observer) return;
    char text[1024];
    std::vsnprintf(text, sizeof text, format, arguments);
    observer(is_error, text);
}
}  // namespace

// The silent sink: without an observer the arguments are neither formatted
// nor written.
void log_message(LogErrorFlag is_error, const char* format, ...) {
    va_list arguments;
    va_start(arguments, format);
    observe(is_error.is_error, format, arguments);
    va_end(arguments);
}
void log_message(const char* format, ...) {
    va_list arguments;
    va_start(arguments, format);
    observe(false, format, arguments);
    va_end(arguments);
}

LogObserver set_log_observer(LogObserver observer) {
    return log_observer.exchange(observer);
}

std::string resolve_log_file_path() {
    std::string path = getenv_utf8("VORLANCE_LOGFILE");
    if (!path.empty()) return path;
    std::string folder = getenv_utf8("TMPDIR");
    if (folder.empty()) folder = "/tmp";
    return folder + path_separator + "VorlancePluginLog.txt";
}

const std::string& log_file_path() {
    // A function-local static, so that a static initialiser of another
    // translation unit that logs during start-up still finds the path made.
    static const std::string path = resolve_log_file_path();
    return path;
}

namespace {
// Works the path out during static initialisation even when nothing asks for it
// before main, so it reflects the environment the process was started with.
const bool log_file_path_made = (log_file_path(), true);
}  // namespace

}  // namespace vorlance
