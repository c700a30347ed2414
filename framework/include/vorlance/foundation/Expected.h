/*
 * Holds the outcome of an operation as a value or an error, so that a function can return either
 * through one type. A failing function returns an unexpected, which converts implicitly to an
 * expected in the failed state, while a plain value converts to a successful one. Callers test
 * has_value() first; value(), * and -> repeat that test and throw on failure.
 */
#pragma once
// A C++20 stand-in for std::expected<T, E>: either a value or an error.
// Reading the value of a failed result throws bad_expected_access<E>, which
// carries a copy of the error.

#include <exception>
#include <type_traits>
#include <utility>
#include <variant>

namespace vorlance {

template <class E>
class bad_expected_access;

// The untemplated base lets one handler catch a failed access whatever the error type is.
template <>
class bad_expected_access<void> : public std::exception {
public:
    const char* what() const noexcept override { return "bad_expected_access"; }
};

template <class E>
class bad_expected_access : public bad_expected_access<void> {
public:
    explicit bad_expected_access(E e) : error_(std::move(e)) {}
    const E& error() const& noexcept { return error_; }
    E& error() & noexcept { return error_; }

private:
    E error_;
};

// The wrapper marks its content as an error, so expected<std::string, std::string> can tell a
// failure text from a value.
template <class E>
class unexpected {
public:
    explicit unexpected(E e) : error_(std::move(e)) {}
    const E& error() const& noexcept { return error_; }
    E& error() & noexcept { return error_; }
    E&& error() && noexcept { return std::move(error_); }

private:
    E error_;
};

template <class E>
unexpected(E) -> unexpected<E>;

template <class T, class E>
class expected {
public:
    using value_type = T;
    using error_type = E;

    expected() requires std::is_default_constructible_v<T> : store_(std::in_place_index<0>) {}
    // The constraints keep this forwarding constructor from taking over copies, moves and errors.
    template <class U = T>
    requires(!std::is_same_v<std::remove_cvref_t<U>, expected> &&
             !std::is_same_v<std::remove_cvref_t<U>, unexpected<E>> && std::is_constructible_v<T, U>) expected(U&& v)
        : store_(std::in_place_index<0>, std::forward<U>(v)) {}
    template <class G>
    expected(const unexpected<G>& u) : store_(std::in_place_index<1>, u.error()) {}
    template <class G>
    expected(unexpected<G>&& u) : store_(std::in_place_index<1>, std::move(u).error()) {}

    bool has_value() const noexcept { return store_.index() == 0; }
    // Tests for success, not the content: an expected<bool, E> holding false still converts to
    // true.
    explicit operator bool() const noexcept { return has_value(); }

    T& value() & {
        check();
        return std::get<0>(store_);
    }
    const T& value() const& {
        check();
        return std::get<0>(store_);
    }
    T&& value() && {
        check();
        return std::get<0>(std::move(store_));
    }

    T& operator*() & { return value(); }
    const T& operator*() const& { return value(); }
    T* operator->() { return &value(); }
    const T* operator->() const { return &value(); }

    // Call only after a failure; on a success std::get throws std::bad_variant_access.
    const E& error() const& { return std::get<1>(store_); }
    E& error() & { return std::get<1>(store_); }

    template <class U>
    T value_or(U&& fallback) const& {
        return has_value() ? std::get<0>(store_) : static_cast<T>(std::forward<U>(fallback));
    }

private:
    void check() const {
        if (!has_value()) throw bad_expected_access<E>(std::get<1>(store_));
    }
    std::variant<T, E> store_;
};

// With no value to store, a flag stands beside the error, so E must be default constructible.
template <class E>
class expected<void, E> {
public:
    using value_type = void;
    using error_type = E;

    expected() = default;
    template <class G>
    expected(const unexpected<G>& u) : error_(u.error()), failed_(true) {}
    template <class G>
    expected(unexpected<G>&& u) : error_(std::move(u).error()), failed_(true) {}

    bool has_value() const noexcept { return !failed_; }
    explicit operator bool() const noexcept { return has_value(); }
    void value() const {
        if (failed_) throw bad_expected_access<E>(error_);
    }
    // Unlike the general template, this doesn't throw after a success but gives the
    // default-constructed error.
    const E& error() const& { return error_; }

private:
    E error_{};
    // This flag alone decides the state: even an error with code 0 counts as a failure.
    bool failed_ = false;
};

}  // namespace vorlance
