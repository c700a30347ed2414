#pragma once
// The one error value of the system: a code from a small shared vocabulary (the
// constants in error_codes below), the system's error category and a message.

#include <cstdint>
#include <string>
#include <system_error>

#include "vorlance/foundation/Expected.h"

namespace vorlance {

// The shared vocabulary of error codes. Callers, stored results and peers
// compare these numbers, so the values are fixed.
namespace error_codes {
inline constexpr int32_t success = 0;
inline constexpr int32_t unsupported_format = 300;
// Operation failed; also every caught exception.
inline constexpr int32_t operation_failed = 400;
// A download refused by the server with HTTP status 403.
inline constexpr int32_t download_refused = 403;
// A process could not be started, or a service error came without a code.
inline constexpr int32_t service_failed = 500;
// A file cannot be opened or found.
inline constexpr int32_t file_not_found = 602;
// A size or memory-object precondition fails.
inline constexpr int32_t size_precondition = 603;
// A file cannot be parsed, or a store is read-only.
inline constexpr int32_t unreadable = 604;
// A file or folder is missing or not accessible.
inline constexpr int32_t not_accessible = 605;
}  // namespace error_codes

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
