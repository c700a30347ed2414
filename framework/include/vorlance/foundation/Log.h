#pragma once
// The one diagnostic channel of the shared libraries.
//
// Callers pass printf-style texts that name their module, for example
//   log_message(true, " **** camera::ProfileStorage Error: %s %s %s:%i", ...);
//   log_message(" **** ProfileStorage[%s] profile %s is updated", ...);
// Every deliverable routes these calls to a silent sink: nothing is formatted or
// written, and no caller may depend on a message having been written. The
// format attribute still lets the compiler check the arguments against the text.

#include <concepts>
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

// The log file a writing sink would use, worked out once per process during
// static initialisation: VORLANCE_LOGFILE when it is set and not empty, else
// "VorlancePluginLog.txt" in TMPDIR, else in /tmp. The folder and the name are
// joined as they stand, so a TMPDIR that ends in '/' gives "//" (harmless here).
const std::string& log_file_path();

// The same rule applied to the environment as it is now; log_file_path() is
// this function's result at start-up.
std::string resolve_log_file_path();

// ---------------------------------------------------------------------------
// An observer of the log, for tests that check what a module reports: it
// receives every message formatted as a writing sink would format it
// (printf-style, cut at 1023 characters) with its error flag, on the thread
// that logs. No deliverable sets one; while none is set the sink formats
// nothing. Returns the observer it replaces; nullptr removes it.
using LogObserver = void (*)(bool is_error, const char* text);
LogObserver set_log_observer(LogObserver observer);

}  // namespace vorlance
