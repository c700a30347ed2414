#pragma once
// Promises: a result that arrives later, and the steps chained to it.
//
//   promise::Promise<int> p = promise::make_promise<int>([](promise::Defer<int> defer) {
//       std::thread([defer] { defer.resolve(42); }).detach();
//   });
//   p.then([](int v) { return std::to_string(v); })          // Promise<std::string>
//    .then([](const std::string& text) { show(text); })      // Promise<void>
//    .fail([](const Error& e) { report(e.message()); });     // takes only Error rejections
//
// A promise is settled once, by the first resolve or reject of any of its Defer
// handles; either may come from any thread, later calls have no effect. A step
// runs on the thread that settles the promise before it, or at once, on the
// thread that chains it, when that promise is already settled. Every step
// returns a new promise:
//   - then(f): f receives the value (as const T&, or nothing); what it returns
//     resolves the next promise, and when it returns a Promise the next one
//     waits for it and settles as it does. A rejection skips f and passes on.
//   - fail(f): f takes a rejection whose type matches its parameter (const
//     Error&, const std::exception& and its derived classes, any type thrown or
//     rejected with); others pass on untouched. A parameterless f or one taking
//     std::exception_ptr takes every rejection. f returns the value the chain
//     continues with (nothing for Promise<void>), or a Promise of it: after fail
//     the chain counts as resolved. A resolved value skips f and passes on.
//   - An exception thrown by a step rejects the next promise with it.
//
// A rejection is kept as a std::exception_ptr: reject(value) stores the value as
// if it were thrown, so matching is the ordinary catch by type.
//
// A promise rejected with no step chained to it by the time its last handle is
// gone is reported once to the unhandled-rejection handler (by default a line
// on standard error); a rejection passed down a chain is reported only at the
// end of the chain. A promise whose every Defer handle is gone before it was
// settled is rejected with Error 400, so a chain never waits for a result that
// can no longer come.
//
// Steps are stored as std::function, so they must be copyable. A promise may
// have several steps chained to it; each receives the same value.

#include <atomic>
#include <exception>
#include <functional>
#include <iostream>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <type_traits>
#include <utility>
#include <variant>
#include <vector>

#include "vorlance/foundation/Error.h"

namespace vorlance::promise {

template <class T>
class Promise;
template <class T>
class Defer;

using UnhandledRejectionHandler = std::function<void(std::exception_ptr)>;

// The rejection as an Error: an Error as it is, a standard exception as Error
// 400 with its text, anything else as Error 400 with a fixed text.
inline Error rejection_error(const std::exception_ptr& reason) {
    if (!reason) return Error(400, "the operation was rejected without a reason");
    try {
        std::rethrow_exception(reason);
    } catch (const Error& e) {
        return e;
    } catch (const std::exception& e) {
        return Error(400, e.what());
    } catch (...) {
        return Error(400, "the operation was rejected with a value of an unknown type");
    }
}

namespace detail {

struct UnhandledSink {
    std::mutex mutex;
    UnhandledRejectionHandler handler;
};

// Never destroyed, so a promise that dies late at exit (on a detached thread)
// still finds it.
inline UnhandledSink& unhandled_sink() {
    static UnhandledSink* sink = new UnhandledSink();
    return *sink;
}

inline void report_unhandled(const std::exception_ptr& reason) noexcept {
    try {
        UnhandledRejectionHandler handler;
        {
            auto& sink = unhandled_sink();
            std::lock_guard<std::mutex> lock(sink.mutex);
            handler = sink.handler;
        }
        if (handler) {
            handler(reason);
        } else {
            const Error error = rejection_error(reason);
            std::cerr << "vorlance: unhandled promise rejection: " << error.message() << " (code " << error.code()
                      << ")\n";
        }
    } catch (...) {
        // A report must never end the program.
    }
}

template <class T>
using stored_t = std::conditional_t<std::is_void_v<T>, std::monostate, T>;

template <class T>
struct is_promise : std::false_type {};
template <class T>
struct is_promise<Promise<T>> : std::true_type {};

// The value type of the promise a step's result resolves: U for Promise<U>.
template <class R>
struct promised {
    using type = R;
};
template <class U>
struct promised<Promise<U>> {
    using type = U;
};

// The parameter type of a callable with exactly one parameter.
template <class F>
struct single_parameter : single_parameter<decltype(&F::operator())> {};
template <class C, class R, class A>
struct single_parameter<R (C::*)(A) const> {
    using type = A;
};
template <class C, class R, class A>
struct single_parameter<R (C::*)(A)> {
    using type = A;
};
template <class C, class R, class A>
struct single_parameter<R (C::*)(A) const noexcept> {
    using type = A;
};
template <class C, class R, class A>
struct single_parameter<R (C::*)(A) noexcept> {
    using type = A;
};
template <class R, class A>
struct single_parameter<R (*)(A)> {
    using type = A;
};
template <class R, class A>
struct single_parameter<R (*)(A) noexcept> {
    using type = A;
};

template <class T>
class State {
public:
    using Value = stored_t<T>;
    using Step = std::function<void(const State&)>;

    State() = default;
    State(const State&) = delete;
    State& operator=(const State&) = delete;

    ~State() {
        if (phase_ == Phase::rejected && !observed_) report_unhandled(reason_);
    }

    bool resolve(Value value) {
        return settle(Phase::resolved, [&] { value_.emplace(std::move(value)); });
    }

    bool reject(std::exception_ptr reason) {
        if (!reason) reason = std::make_exception_ptr(Error(400, "the operation was rejected without a reason"));
        return settle(Phase::rejected, [&] { reason_ = std::move(reason); });
    }

    // Runs the step once the state is settled: now, when it already is.
    void chain(Step step) {
        {
            std::lock_guard<std::mutex> lock(mutex_);
            observed_ = true;
            if (phase_ == Phase::pending) {
                steps_.push_back(std::move(step));
                return;
            }
        }
        step(*this);
    }

    // Read only from a step, or after chain() has shown the state settled.
    bool is_resolved() const { return phase_ == Phase::resolved; }
    const Value& value() const { return *value_; }
    const std::exception_ptr& reason() const { return reason_; }

    bool is_pending() const {
        std::lock_guard<std::mutex> lock(mutex_);
        return phase_ == Phase::pending;
    }

    void add_defer() noexcept { defers_.fetch_add(1, std::memory_order_relaxed); }
    void release_defer() noexcept {
        if (defers_.fetch_sub(1, std::memory_order_acq_rel) != 1) return;
        try {
            reject(std::make_exception_ptr(Error(400, "the operation ended without delivering a result")));
        } catch (...) {
            // Only memory exhaustion can get here; the state then stays pending.
        }
    }

private:
    enum class Phase { pending, resolved, rejected };

    template <class Fill>
    bool settle(Phase phase, Fill&& fill) {
        std::vector<Step> steps;
        {
            std::lock_guard<std::mutex> lock(mutex_);
            if (phase_ != Phase::pending) return false;
            fill();
            phase_ = phase;
            steps.swap(steps_);
        }
        for (auto& step : steps) step(*this);
        return true;
    }

    mutable std::mutex mutex_;
    Phase phase_ = Phase::pending;
    std::optional<Value> value_;
    std::exception_ptr reason_;
    std::vector<Step> steps_;
    bool observed_ = false;
    std::atomic<int> defers_{0};
};

template <class T>
using StatePtr = std::shared_ptr<State<T>>;

// Settles `next` as `source` settles.
template <class T>
void settle_like(const State<T>& source, State<T>& next) {
    if (source.is_resolved()) {
        next.resolve(source.value());
    } else {
        next.reject(source.reason());
    }
}

// Settles `next` from what a step returned: a value, nothing, or a promise to wait for.
template <class Next, class Call>
void settle_from(const StatePtr<Next>& next, Call&& call) {
    using R = std::invoke_result_t<Call>;
    if constexpr (is_promise<R>::value) {
        static_assert(std::is_same_v<typename promised<R>::type, Next>);
        R inner = call();
        inner.state_->chain([next](const State<Next>& settled) { settle_like(settled, *next); });
    } else if constexpr (std::is_void_v<R>) {
        static_assert(std::is_void_v<Next>, "a step of a Promise<T> with a value must return that value");
        call();
        next->resolve(std::monostate{});
    } else {
        next->resolve(call());
    }
}

// Calls a then-step with the value, or with nothing when it takes nothing.
template <class T, class F>
decltype(auto) call_with_value(F& f, const State<T>& state) {
    if constexpr (std::is_void_v<T>) {
        return f();
    } else if constexpr (std::is_invocable_v<F&, const T&>) {
        return f(state.value());
    } else {
        return f();
    }
}

// What a then-step returns, as a value (a returned reference is copied).
template <class T, class F>
struct then_result {
    static auto probe() {
        if constexpr (std::is_void_v<T>) {
            return std::type_identity<std::invoke_result_t<F&>>{};
        } else if constexpr (std::is_invocable_v<F&, const T&>) {
            return std::type_identity<std::invoke_result_t<F&, const T&>>{};
        } else {
            return std::type_identity<std::invoke_result_t<F&>>{};
        }
    }
    using type = std::decay_t<typename decltype(probe())::type>;
};

}  // namespace detail

template <class T>
class Promise {
public:
    using value_type = T;

    // Chains a step that receives the value; see the top of this file.
    template <class F>
    auto then(F on_resolved) const {
        using R = typename detail::then_result<T, F>::type;
        using Next = typename detail::promised<R>::type;
        auto next = std::make_shared<detail::State<Next>>();
        state_->chain([next, on_resolved](const detail::State<T>& settled) mutable {
            if (!settled.is_resolved()) {
                next->reject(settled.reason());
                return;
            }
            try {
                detail::settle_from<Next>(next,
                                          [&]() -> R { return detail::call_with_value<T>(on_resolved, settled); });
            } catch (...) {
                next->reject(std::current_exception());
            }
        });
        return Promise<Next>(next);
    }

    // Chains a step that takes the rejections its parameter matches; see the top
    // of this file.
    template <class F>
    Promise<T> fail(F on_rejected) const {
        auto next = std::make_shared<detail::State<T>>();
        state_->chain([next, on_rejected](const detail::State<T>& settled) mutable {
            if (settled.is_resolved()) {
                next->resolve(settled.value());
                return;
            }
            try {
                take_rejection(on_rejected, settled.reason(), next);
            } catch (...) {
                next->reject(std::current_exception());
            }
        });
        return Promise<T>(next);
    }

    bool is_pending() const { return state_->is_pending(); }

private:
    template <class U>
    friend class Promise;
    template <class Next, class Call>
    friend void detail::settle_from(const detail::StatePtr<Next>& next, Call&& call);
    friend class Defer<T>;
    template <class U, class F>
    friend Promise<U> make_promise(F&& start);

    explicit Promise(detail::StatePtr<T> state) : state_(std::move(state)) {}

    template <class F>
    static void take_rejection(F& on_rejected, const std::exception_ptr& reason, const detail::StatePtr<T>& next) {
        if constexpr (std::is_invocable_v<F&>) {
            detail::settle_from<T>(next, [&]() -> decltype(auto) { return on_rejected(); });
        } else {
            using Parameter = typename detail::single_parameter<F>::type;
            using Taken = std::remove_cvref_t<Parameter>;
            if constexpr (std::is_same_v<Taken, std::exception_ptr>) {
                detail::settle_from<T>(next, [&]() -> decltype(auto) { return on_rejected(reason); });
            } else {
                try {
                    std::rethrow_exception(reason);
                } catch (Taken& taken) {
                    detail::settle_from<T>(next, [&]() -> decltype(auto) { return on_rejected(taken); });
                    return;
                } catch (...) {
                }
                next->reject(reason);
            }
        }
    }

    detail::StatePtr<T> state_;
};

// The settling side of a promise. Copies share the promise; the first resolve
// or reject of any copy settles it and returns true, later ones return false.
template <class T>
class Defer {
public:
    Defer(const Defer& other) : state_(other.state_) {
        if (state_) state_->add_defer();
    }
    Defer(Defer&& other) noexcept : state_(std::move(other.state_)) {}
    Defer& operator=(Defer other) noexcept {
        std::swap(state_, other.state_);
        return *this;
    }
    ~Defer() {
        if (state_) state_->release_defer();
    }

    template <class U = T>
    requires(!std::is_void_v<T> && std::is_constructible_v<detail::stored_t<T>, U&&>) bool resolve(U&& value) const {
        return state_->resolve(detail::stored_t<T>(std::forward<U>(value)));
    }
    bool resolve() const requires std::is_void_v<T> { return state_->resolve(std::monostate{}); }

    // Rejects with the value as if it were thrown; a std::exception_ptr is taken as it is.
    template <class E>
    bool reject(E&& reason) const {
        if constexpr (std::is_same_v<std::remove_cvref_t<E>, std::exception_ptr>) {
            return state_->reject(reason);
        } else {
            return state_->reject(std::make_exception_ptr(std::forward<E>(reason)));
        }
    }

    Promise<T> promise() const { return Promise<T>(state_); }

private:
    template <class U, class F>
    friend Promise<U> make_promise(F&& start);

    explicit Defer(detail::StatePtr<T> state) : state_(std::move(state)) { state_->add_defer(); }

    detail::StatePtr<T> state_;
};

// Makes a promise and runs `start` with its Defer at once, on this thread. An
// exception escaping `start` rejects the promise (no effect when `start` has
// settled it already).
template <class T, class F>
Promise<T> make_promise(F&& start) {
    auto state = std::make_shared<detail::State<T>>();
    Promise<T> promise(state);
    Defer<T> defer(state);
    try {
        start(defer);
    } catch (...) {
        defer.reject(std::current_exception());
    }
    return promise;
}

template <class T>
Promise<std::decay_t<T>> make_resolved(T&& value) {
    return make_promise<std::decay_t<T>>(
        [&](const Defer<std::decay_t<T>>& defer) { defer.resolve(std::forward<T>(value)); });
}

inline Promise<void> make_resolved() {
    return make_promise<void>([](const Defer<void>& defer) { defer.resolve(); });
}

template <class T, class E>
Promise<T> make_rejected(E&& reason) {
    return make_promise<T>([&](const Defer<T>& defer) { defer.reject(std::forward<E>(reason)); });
}

// Installs the handler of unhandled rejections and returns the one it replaces;
// an empty handler restores the default report on standard error. The handler
// runs on the thread that drops the last handle of the rejected promise.
inline UnhandledRejectionHandler set_unhandled_rejection_handler(UnhandledRejectionHandler handler) {
    auto& sink = detail::unhandled_sink();
    std::lock_guard<std::mutex> lock(sink.mutex);
    std::swap(sink.handler, handler);
    return handler;
}

}  // namespace vorlance::promise
