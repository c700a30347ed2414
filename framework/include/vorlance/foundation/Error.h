#pragma once
// The one error value of the system: a code from a small shared vocabulary, the
// system's error category and a message.
//
//   0 success, 300 unsupported format, 400 operation failed (and every caught
//   exception), 403 download refused, 500 process start failed or service error
//   without code, 602 file cannot be opened or found, 603 size or memory-object
//   precondition, 604 file cannot be parsed or store read-only, 605 file or folder
//   missing or not accessible.

#include <cstdint>
#include <string>
#include <system_error>

#include "vorlance/foundation/Expected.h"

namespace vorlance {

class ErrorCategory : public std::error_category {
public:
    const char* name() const noexcept override;
    std::string message(int code) const override;
    // Equal values are equivalent whatever the error code's category.
    bool equivalent(const std::error_code& code, int condition) const noexcept override;
    using std::error_category::equivalent;

    static const ErrorCategory& instance();
};

std::error_code make_error_code(int code);

class Error {
public:
    Error() : Error(make_error_code(0), std::string()) {}
    Error(const std::error_code& ec, std::string message)
        : code_(ec.value()), category_(&ec.category()), message_(std::move(message)) {}
    // Shorthand for the common Error(make_error_code(code), message).
    Error(int32_t code, std::string message) : Error(make_error_code(code), std::move(message)) {}

    int32_t code() const noexcept { return code_; }
    const std::error_category& category() const noexcept { return *category_; }
    // The stored message, or the category's text for the code when none is stored.
    std::string message() const;
    explicit operator bool() const noexcept { return code_ != 0; }

    bool operator==(const Error& other) const { return code_ == other.code_ && message_ == other.message_; }

private:
    int32_t code_;
    const std::error_category* category_;
    std::string message_;
};

inline Error ok() {
    return Error();
}

// printf-style formatting into a 1024-byte buffer (longer output is cut at
// 1023 characters). format_error puts "Vorlance error: " in front.
std::string format_string(const char* format, ...) __attribute__((format(printf, 1, 2)));
std::string format_error(const char* format, ...) __attribute__((format(printf, 1, 2)));

template <class T>
using Result = expected<T, Error>;

inline unexpected<Error> fail(Error e) {
    return unexpected<Error>(std::move(e));
}
inline unexpected<Error> fail(int32_t code, std::string message) {
    return unexpected<Error>(Error(code, std::move(message)));
}

}  // namespace vorlance
