#include "vorlance/gpu/QueueRelease.h"

#include <algorithm>
#include <cstdint>
#include <exception>
#include <mutex>
#include <unordered_map>
#include <utility>
#include <vector>

#include "vorlance/foundation/Log.h"
#include "vorlance/gpu/common/Driver.h"

namespace vorlance {

namespace impl {

// One listener. Its mutex is held while a notice calls it and while its
// subscription ends, so the end waits for a call in progress and no call
// starts after it.
struct QueueReleaseEntry {
    explicit QueueReleaseEntry(QueueReleaseListener l) : listener(std::move(l)) {}
    std::mutex mutex;
    bool active = true;
    QueueReleaseListener listener;
};

}  // namespace impl

namespace {

struct Registry {
    std::mutex mutex;
    std::vector<std::shared_ptr<impl::QueueReleaseEntry>> entries;
};

// Never destroyed: caches that live in static objects end their subscriptions
// at exit, and the device cache publishes the release of its queues then, in
// whatever order the program's static objects go.
Registry& registry() {
    static Registry* instance = new Registry();
    return *instance;
}

void end(const std::shared_ptr<impl::QueueReleaseEntry>& entry) {
    {
        Registry& r = registry();
        std::lock_guard lock(r.mutex);
        r.entries.erase(std::remove(r.entries.begin(), r.entries.end(), entry), r.entries.end());
    }
    std::lock_guard lock(entry->mutex);
    entry->active = false;
    entry->listener = nullptr;
}

}  // namespace

QueueReleaseSubscription::QueueReleaseSubscription(std::shared_ptr<impl::QueueReleaseEntry> entry)
    : entry_(std::move(entry)) {}

QueueReleaseSubscription::~QueueReleaseSubscription() {
    reset();
}

QueueReleaseSubscription::QueueReleaseSubscription(QueueReleaseSubscription&& other) noexcept
    : entry_(std::move(other.entry_)) {}

QueueReleaseSubscription& QueueReleaseSubscription::operator=(QueueReleaseSubscription&& other) noexcept {
    if (this != &other) {
        reset();
        entry_ = std::move(other.entry_);
    }
    return *this;
}

void QueueReleaseSubscription::reset() {
    if (!entry_) return;
    end(entry_);
    entry_.reset();
}

QueueReleaseSubscription subscribe_queue_release(QueueReleaseListener listener) {
    if (!listener) return QueueReleaseSubscription();
    auto entry = std::make_shared<impl::QueueReleaseEntry>(std::move(listener));
    Registry& r = registry();
    std::lock_guard lock(r.mutex);
    r.entries.push_back(entry);
    return QueueReleaseSubscription(std::move(entry));
}

void publish_queue_release(const void* command_queue) {
    if (command_queue == nullptr) return;
    // The list is copied so that no listener runs under the registry's lock:
    // a listener takes its cache's lock, and a thread holding that lock may
    // be making another cache, which subscribes.
    std::vector<std::shared_ptr<impl::QueueReleaseEntry>> entries;
    {
        Registry& r = registry();
        std::lock_guard lock(r.mutex);
        entries = r.entries;
    }
    for (const auto& entry : entries) {
        std::lock_guard lock(entry->mutex);
        if (!entry->active) continue;
        try {
            entry->listener(command_queue);
        } catch (const std::exception& e) {
            log_message(true, " **** queue release notice: a listener failed: %s", e.what());
        } catch (...) {
            log_message(true, " **** queue release notice: a listener failed");
        }
    }
}

namespace {

// The identity each checked queue had when it was last checked; a queue's
// release notice forgets it.
struct CheckedQueues {
    std::mutex mutex;
    std::unordered_map<const void*, uint64_t> identities;

    QueueReleaseSubscription release = subscribe_queue_release([this](const void* command_queue) {
        std::lock_guard lock(mutex);
        identities.erase(command_queue);
    });
};

// Never destroyed, as the registry.
CheckedQueues& checked_queues() {
    static CheckedQueues* checked = new CheckedQueues();
    return *checked;
}

}  // namespace

bool publish_release_if_remade(const void* command_queue) {
    if (command_queue == nullptr) return false;
    const uint64_t identity = driver::queue_identity(command_queue);
    CheckedQueues& checked = checked_queues();
    {
        std::lock_guard lock(checked.mutex);
        const auto [found, first] = checked.identities.try_emplace(command_queue, identity);
        if (first || found->second == identity) return false;
    }
    // The notice forgets the old identity with everything else of the queue;
    // the new one is noted after it.
    publish_queue_release(command_queue);
    std::lock_guard lock(checked.mutex);
    checked.identities[command_queue] = identity;
    return true;
}

}  // namespace vorlance
