#pragma once
// The number of kernel launches requested in this process so far, on every
// queue (an empty extent included), and of the texture copies a pass kernel
// makes instead of a launch: what a measurement counts the passes of a stage
// by. Safe to read from any thread.
//
// A LaunchRecorder keeps the extent of each of those passes while it lives,
// so that a measurement can tell the passes over a whole frame from the small
// ones (a lookup table, a 1 x 1 mask):
//
//   LaunchRecorder recorder;
//   film.process();
//   const size_t full_frame = recorder.count_at_least(1920 * 1080);

#include <cstddef>
#include <cstdint>
#include <mutex>
#include <vector>

#include "vorlance/gpu/CommandEncoder.h"

namespace vorlance {

uint64_t launch_count();

class LaunchRecorder {
public:
    LaunchRecorder();
    ~LaunchRecorder();
    LaunchRecorder(const LaunchRecorder&) = delete;
    LaunchRecorder& operator=(const LaunchRecorder&) = delete;

    // The extents of the passes requested since the recorder was made, from
    // every thread, in the order they were counted.
    std::vector<CommandEncoder::Size> extents() const;
    // How many of them cover at least `work_items` work items (width x height
    // x depth).
    size_t count_at_least(uint64_t work_items) const;

    // Called for every pass counted (launch_count's own bookkeeping).
    void record(const CommandEncoder::Size& extent);

private:
    mutable std::mutex mutex_;
    std::vector<CommandEncoder::Size> extents_;
};

}  // namespace vorlance
