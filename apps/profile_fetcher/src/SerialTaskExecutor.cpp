#include "vorlance/profile_fetcher/SerialTaskExecutor.h"

#include <condition_variable>
#include <deque>
#include <mutex>
#include <thread>
#include <utility>

namespace vorlance::profile_fetcher {

struct SerialTaskExecutor::state_t {
    std::mutex mutex;
    std::condition_variable changed;
    std::deque<std::function<void()>> queue;
    bool accepting = true;
    bool stopping = false;
    std::thread worker;
    std::thread::id worker_id;  // "no thread" until the worker records itself
};

namespace {

void run_worker(std::shared_ptr<SerialTaskExecutor::state_t> state) {
    {
        std::lock_guard lock(state->mutex);
        state->worker_id = std::this_thread::get_id();
    }
    for (;;) {
        std::function<void()> task;
        {
            std::unique_lock lock(state->mutex);
            state->changed.wait(lock, [&] { return state->stopping || !state->queue.empty(); });
            // Only an empty queue ends the loop, so every task queued before stop runs.
            if (state->queue.empty()) break;
            task = std::move(state->queue.front());
            state->queue.pop_front();
        }
        try {
            task();
        } catch (...) {
            // A failing task must not take the ones behind it down.
        }
        // Released outside the lock: what the task holds may be the executor's
        // last owner, whose stop then runs here.
        task = nullptr;
    }
}

}  // namespace

SerialTaskExecutor::SerialTaskExecutor() : state_(std::make_shared<state_t>()) {
    state_->worker = std::thread(run_worker, state_);
}

SerialTaskExecutor::~SerialTaskExecutor() {
    stop();
}

void SerialTaskExecutor::post(std::function<void()> task) {
    if (!task) return;
    {
        std::lock_guard lock(state_->mutex);
        if (!state_->accepting) return;  // dropped: the task is destroyed outside the lock
        state_->queue.push_back(std::move(task));
    }
    state_->changed.notify_one();
}

bool SerialTaskExecutor::is_worker_thread() const {
    std::lock_guard lock(state_->mutex);
    return state_->worker_id == std::this_thread::get_id();
}

void SerialTaskExecutor::stop() {
    std::thread worker;
    {
        std::lock_guard lock(state_->mutex);
        state_->accepting = false;
        state_->stopping = true;
        // Taken out under the lock, so two stops never join one thread.
        worker = std::move(state_->worker);
    }
    state_->changed.notify_one();
    if (!worker.joinable()) return;
    if (worker.get_id() == std::this_thread::get_id()) {
        worker.detach();
    } else {
        worker.join();
    }
}

}  // namespace vorlance::profile_fetcher
