#pragma once
// The one diagnostic channel of the shared libraries.
//
// Callers pass printf-style texts that name their module, for example
//   log_message(true, " **** camera::ProfileStorage Error: %s %s %s:%i", ...);
//   log_message(" **** ProfileStorage[%s] profile %s is updated", ...);
// Each message is formatted once (cut at 1023 characters) and goes to the
// log observer when one is set; otherwise it is written as one line to
// standard error and, when a log file is set (set_log_file), appended to that
// file too. No caller may depend on a message having been written: a write
// that fails is dropped. The format attribute lets the compiler check the
// arguments against the text.

#include <concepts>
#include <cstddef>
#include <string>

namespace vorlance {

// The error flag of log_message. It accepts a bool and nothing else, so that a
// call such as log_message(" **** %s", text) can only mean the information form;
// with a plain bool parameter the string literal would convert to bool and the
// two overloads would be ambiguous for every call with a string argument.
struct LogErrorFlag {
    template <class B>
    requires std::same_as<B, bool> LogErrorFlag(B flag) : is_error(flag) {}
    bool is_error;
};

void log_message(LogErrorFlag is_error, const char* format, ...) __attribute__((format(printf, 2, 3)));
void log_message(const char* format, ...) __attribute__((format(printf, 1, 2)));

// The log file path worked out once per process during static
// initialisation: VORLANCE_LOGFILE when it is set and not empty, else
// "VorlancePluginLog.txt" in TMPDIR, else in /tmp. The folder and the name are
// joined as they stand, so a TMPDIR that ends in '/' gives "//" (harmless here).
// Nothing is written there unless a deliverable hands it to set_log_file.
const std::string& log_file_path();

// The same rule applied to the environment as it is now; log_file_path() is
// this function's result at start-up.
std::string resolve_log_file_path();

// The file every message is also appended to while no observer is set, one
// line each with its UTC time and "E" or "I" for its flag; an empty path
// stops the file writing. The file is opened for each message (so a file
// moved away or deleted meanwhile is made again), created open to its owner
// alone, and never through a symbolic link. When a line would take it past
// `max_bytes`, the file is first renamed to "<path>.1" (replacing the one
// there), so the log never takes more than about twice the bound.
inline constexpr std::size_t default_log_file_bytes = 1024 * 1024;
void set_log_file(const std::string& path, std::size_t max_bytes = default_log_file_bytes);
// The path set_log_file was last given.
std::string log_file();

// ---------------------------------------------------------------------------
// An observer of the log, for tests that check what a module reports: it
// receives every message formatted as a writing sink would format it
// (printf-style, cut at 1023 characters) with its error flag, on the thread
// that logs, instead of standard error and the log file. No deliverable sets
// one. Returns the observer it replaces; nullptr removes it.
using LogObserver = void (*)(bool is_error, const char* text);
LogObserver set_log_observer(LogObserver observer);

}  // namespace vorlance
