#pragma once
// A download session: the object through which a running download reports
// what happens to it.
//
// The party that does the work fires the events on its own thread; interested
// parties assign the handler slots before the work starts and do not change
// them while it runs. A session does nothing until start() is called: whoever
// fills in the handlers calls it once they are all in place, so no event can
// come before its handler. The session has no lock: a handler that
// touches state shared with other threads takes that state's lock itself.
//
// Per item the events come as: item_started once its file is open, progress as
// bytes arrive, then item_fetched or error; at the end finally, or cancelled
// when a cancellation was seen. An event whose slot is empty is dropped and is
// not replayed when the slot is assigned later.

#include <cstdint>
#include <functional>
#include <type_traits>

#include "vorlance/foundation/Error.h"

namespace vorlance::network {

template <class Item>
class Deferred {
public:
    using Value = std::remove_const_t<Item>;
    using ItemHandler = std::function<void(Item)>;
    // total bytes expected, bytes written so far, number of items, items fetched so far
    using ProgressHandler = std::function<void(uint64_t, uint64_t, uint64_t, uint64_t)>;
    using ErrorHandler = std::function<void(const Error&)>;
    using EventHandler = std::function<void()>;

    Deferred() = default;
    Deferred(const Deferred&) = delete;
    Deferred& operator=(const Deferred&) = delete;
    virtual ~Deferred() = default;

    // Starts the work behind the session. False when there is nothing to
    // start or it was started already.
    virtual bool start() { return false; }

    void notify_started(Value item) {
        if (item_started) item_started(std::move(item));
    }
    void notify_fetched(Value item) {
        if (item_fetched) item_fetched(std::move(item));
    }
    // A success value (code 0) is no event.
    void notify_error(Error error) {
        if (error && this->error) this->error(error);
    }

    // Empties every slot and so releases what the handlers hold (often the
    // session itself, through a forwarding handler). The owner calls it once the
    // session has ended.
    void clear_handlers() {
        item_started = nullptr;
        item_fetched = nullptr;
        progress = nullptr;
        error = nullptr;
        finally = nullptr;
        cancelled = nullptr;
    }

    ItemHandler item_started;
    ItemHandler item_fetched;
    ProgressHandler progress;  // fired directly by the worker, after every block written
    ErrorHandler error;
    EventHandler finally;    // the session ended without being cancelled
    EventHandler cancelled;  // the session saw a cancellation and stopped
};

}  // namespace vorlance::network
