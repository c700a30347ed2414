#include "vorlance/foundation/Log.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstdarg>
#include <cstdio>
#include <ctime>
#include <mutex>
#include <string>

#include "vorlance/foundation/Files.h"

namespace vorlance {

namespace {
std::atomic<LogObserver> log_observer{nullptr};

struct LogFile {
    std::mutex mutex;
    std::string path;
    std::size_t max_bytes = default_log_file_bytes;
};

LogFile& log_file_state() {
    // Never destroyed: a static destructor of another library may still log
    // at exit.
    static LogFile* file = new LogFile;
    return *file;
}

void write_all(int fd, const std::string& text) {
    const char* data = text.data();
    std::size_t left = text.size();
    while (left > 0) {
        const ssize_t written = ::write(fd, data, left);
        if (written < 0) {
            if (errno == EINTR) continue;
            return;
        }
        data += written;
        left -= std::size_t(written);
    }
}

// The line appended to the log file: its UTC time, the flag and the text.
std::string file_line(bool is_error, const char* text) {
    const std::time_t now = std::time(nullptr);
    std::tm utc{};
    gmtime_r(&now, &utc);
    char stamp[32];
    std::strftime(stamp, sizeof stamp, "%Y-%m-%d %H:%M:%S", &utc);
    return std::string(stamp) + (is_error ? " E " : " I ") + text + "\n";
}

void append_to_file(bool is_error, const char* text) {
    LogFile& file = log_file_state();
    std::lock_guard<std::mutex> lock(file.mutex);
    if (file.path.empty()) return;
    const std::string line = file_line(is_error, text);
    // A file grown past the bound is moved aside before the line is added.
    struct stat info {};
    if (::lstat(file.path.c_str(), &info) == 0 && S_ISREG(info.st_mode) &&
        std::size_t(info.st_size) + line.size() > file.max_bytes)
        ::rename(file.path.c_str(), (file.path + ".1").c_str());
    // O_NOFOLLOW: a link planted at the path is refused, not written through.
    const int fd = ::open(file.path.c_str(), O_WRONLY | O_APPEND | O_CREAT | O_NOFOLLOW | O_CLOEXEC, 0600);
    if (fd < 0) return;
    if (::fstat(fd, &info) == 0 && S_ISREG(info.st_mode)) write_all(fd, line);
    ::close(fd);
}

void emit(bool is_error, const char* format, va_list arguments) {
    char text[1024];
    std::vsnprintf(text, sizeof text, format, arguments);
    if (const LogObserver observer = log_observer.load()) {
        observer(is_error, text);
        return;
    }
    // One write per line, so that lines of several threads do not mix.
    write_all(STDERR_FILENO, std::string(text) + "\n");
    append_to_file(is_error, text);
}
}  // namespace

void log_message(LogErrorFlag is_error, const char* format, ...) {
    va_list arguments;
    va_start(arguments, format);
    emit(is_error.is_error, format, arguments);
    va_end(arguments);
}
void log_message(const char* format, ...) {
    va_list arguments;
    va_start(arguments, format);
    emit(false, format, arguments);
    va_end(arguments);
}

LogObserver set_log_observer(LogObserver observer) {
    return log_observer.exchange(observer);
}

void set_log_file(const std::string& path, std::size_t max_bytes) {
    LogFile& file = log_file_state();
    std::lock_guard<std::mutex> lock(file.mutex);
    file.path = path;
    file.max_bytes = max_bytes;
}

std::string log_file() {
    LogFile& file = log_file_state();
    std::lock_guard<std::mutex> lock(file.mutex);
    return file.path;
}

std::string resolve_log_file_path() {
    std::string path = getenv_utf8("VORLANCE_LOGFILE");
    if (!path.empty()) return path;
    return temp_folder() + path_separator + "VorlancePluginLog.txt";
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
