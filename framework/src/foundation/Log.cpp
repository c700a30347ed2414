#include "vorlance/foundation/Log.h"

#include "vorlance/foundation/Files.h"

namespace vorlance {

// The silent sink: the arguments are neither formatted nor written, so a call
// with a mismatched argument list has no effect either.
void log_message(LogErrorFlag, const char*, ...) {}
void log_message(const char*, ...) {}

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
