#pragma once
// An executor with one worker thread that runs posted tasks strictly in the
// order they were posted, one at a time and never under its lock, so a task
// may post further tasks.
//
// Stopping (the destructor stops) refuses new tasks at once and lets the
// worker finish every task already queued: the caller waits for that, unless
// the caller is the worker itself (a task released the executor's last
// owner), in which case the worker is detached and drains the queue on its
// own. The queue and the thread live in a state record that the worker holds
// too, so it outlives the executor while a detached worker still runs.

#include <functional>
#include <memory>

namespace vorlance::profile_fetcher {

class ITaskExecutor {
public:
    virtual ~ITaskExecutor() = default;
    // An empty task is ignored; a task posted after stop is dropped unrun.
    virtual void post(std::function<void()> task) = 0;
    // True only on the worker thread, that is inside a task.
    virtual bool is_worker_thread() const = 0;
};

class SerialTaskExecutor : public ITaskExecutor {
public:
    // Starts the worker; throws the std::system_error of a thread that cannot start.
    SerialTaskExecutor();
    ~SerialTaskExecutor() override;
    SerialTaskExecutor(const SerialTaskExecutor&) = delete;
    SerialTaskExecutor& operator=(const SerialTaskExecutor&) = delete;

    void post(std::function<void()> task) override;
    bool is_worker_thread() const override;

    // Stops accepting tasks, then waits for the queued ones to run (or, on the
    // worker itself, detaches it). Any number of times, from any thread.
    void stop();

    struct state_t;

private:
    std::shared_ptr<state_t> state_;
};

}  // namespace vorlance::profile_fetcher
