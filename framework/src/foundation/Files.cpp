#include "vorlance/foundation/Files.h"

#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <iomanip>
#include <sstream>

namespace vorlance {

std::string format_date_utc(std::time_t time) {
    std::tm utc{};
    if (gmtime_r(&time, &utc) == nullptr) return std::string();  // year out of range of struct tm
    std::ostringstream text;
    text << std::put_time(&utc, "%Y-%m-%d");
    return text.str();
}

std::string path_file_name(const std::string& path) {
    const auto pos = path.rfind(path_separator);
    if (pos == std::string::npos) return path;
    return path.substr(pos + 1);
}

std::string path_without_extension(const std::string& path) {
    const auto pos = path.rfind('.');
    if (pos == std::string::npos) return path;
    return path.substr(0, pos);
}

Error check_file_access(const std::string& path, int mode) {
    if (::access(path.c_str(), mode) != 0) {
        return Error(error_codes::not_accessible,
                     format_error("File %s could not be found or has no certain permissions", path.c_str()));
    }
    return Error();
}

Error make_directories(const std::string& path) {
    std::error_code ec;
    std::filesystem::create_directories(std::filesystem::path(path), ec);
    if (!ec) {
        // Nothing reported, yet the folder must be there afterwards; an empty
        // path, for one, creates nothing and reports nothing.
        std::error_code status_ec;
        if (!std::filesystem::is_directory(std::filesystem::path(path), status_ec)) {
            ec = status_ec ? status_ec : std::make_error_code(std::errc::no_such_file_or_directory);
        }
    }
    if (ec) return Error(error_codes::operation_failed, std::system_category().message(ec.value()));
    return Error();
}

std::string getenv_utf8(const std::string& name) {
    const char* value = std::getenv(name.c_str());
    return value ? std::string(value) : std::string();
}

}  // namespace vorlance
