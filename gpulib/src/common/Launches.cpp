/*
 * Counts launches for the whole process and passes the extent of each to the recorders alive at
 * that time. A recorder registers itself on construction and leaves on destruction, so it sees
 * launches from every thread in between.
 */
#include "vorlance/gpu/Launches.h"

#include <algorithm>
#include <atomic>

#include "vorlance/gpu/common/Function.h"

namespace vorlance {

namespace {

// Relaxed order is enough: the number stands alone and publishes no other data.
std::atomic<uint64_t> launches{0};

// The recorders alive; `recording` lets a pass skip the lock while there is
// none.
struct Recorders {
    std::mutex mutex;
    std::vector<LaunchRecorder*> alive;
    std::atomic<size_t> recording{0};
};

Recorders& recorders() {
    static Recorders* instance = new Recorders();  // outlives every static recorder
    return *instance;
}

}  // namespace

// The registry lock is held while recorders are called, and ~LaunchRecorder needs the same lock,
// so no recorder can vanish in mid-call. Locks are taken registry first, then recorder.
void impl::count_launch(const CommandEncoder::Size& extent) {
    launches.fetch_add(1, std::memory_order_relaxed);
    Recorders& all = recorders();
    if (all.recording.load(std::memory_order_acquire) == 0) return;
    std::lock_guard lock(all.mutex);
    for (LaunchRecorder* recorder : all.alive) recorder->record(extent);
}

uint64_t launch_count() {
    return launches.load(std::memory_order_relaxed);
}

LaunchRecorder::LaunchRecorder() {
    Recorders& all = recorders();
    std::lock_guard lock(all.mutex);
    all.alive.push_back(this);
    all.recording.fetch_add(1, std::memory_order_release);
}

LaunchRecorder::~LaunchRecorder() {
    Recorders& all = recorders();
    std::lock_guard lock(all.mutex);
    all.alive.erase(std::remove(all.alive.begin(), all.alive.end(), this), all.alive.end());
    all.recording.fetch_sub(1, std::memory_order_release);
}

void LaunchRecorder::record(const CommandEncoder::Size& extent) {
    std::lock_guard lock(mutex_);
    extents_.push_back(extent);
}

std::vector<CommandEncoder::Size> LaunchRecorder::extents() const {
    std::lock_guard lock(mutex_);
    return extents_;
}

size_t LaunchRecorder::count_at_least(uint64_t work_items) const {
    std::lock_guard lock(mutex_);
    return static_cast<size_t>(std::count_if(extents_.begin(), extents_.end(), [&](const CommandEncoder::Size& e) {
        // Widening the first factor makes the whole product 64-bit. An extent of 1920 x 1080 x 1
        // is 2073600 items and counts for a threshold of 2000000.
        return static_cast<uint64_t>(e.width) * e.height * e.depth >= work_items;
    }));
}

}  // namespace vorlance
