/*
 * Ties integer codes to the standard error_code machinery and builds printf-style message texts.
 * An error's own text comes first, and the text its category has for the code is the fallback.
 */
#include "vorlance/foundation/Error.h"

#include <cstdarg>
#include <cstdio>

namespace vorlance {

const char* ErrorCategory::name() const noexcept {
    return "Vorlance";
}

std::string ErrorCategory::message(int code) const {
    switch (code) {
        case 0:
            return "OK";
        case error_codes::unsupported_format:
            return "Not supported format";
        default:
            return "Unknown error";
    }
}

// Compares the number alone, so a code from another category with the same value matches as well.
bool ErrorCategory::equivalent(const std::error_code& code, int condition) const noexcept {
    return code.value() == condition;
}

const ErrorCategory& ErrorCategory::instance() {
    // An error_code refers to its category by address, so codes still in use during exit need this
    // object to exist.
    static const ErrorCategory* category = new ErrorCategory();  // never destroyed before exit
    return *category;
}

std::error_code make_error_code(int code) {
    return std::error_code(code, ErrorCategory::instance());
}

std::string Error::message() const {
    if (!message_.empty()) return message_;
    return category_->message(code_);
}

namespace {
std::string vformat(const char* format, va_list args) {
    // Text beyond 1023 bytes is cut off, as vsnprintf keeps the last byte for the terminator.
    char buffer[1024] = {};
    std::vsnprintf(buffer, sizeof buffer, format, args);
    return std::string(buffer);
}
}  // namespace

std::string format_string(const char* format, ...) {
    va_list args;
    va_start(args, format);
    std::string text = vformat(format, args);
    va_end(args);
    return text;
}

std::string format_error(const char* format, ...) {
    va_list args;
    va_start(args, format);
    std::string text = vformat(format, args);
    va_end(args);
    return text.insert(0, "Vorlance error: ");
}

}  // namespace vorlance
