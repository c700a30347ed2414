#pragma once
// The number of kernel launches requested in this process so far, on every
// queue (an empty extent included), and of the texture copies a pass kernel
// makes instead of a launch: what a measurement counts the passes of a stage
// by. Safe to read from any thread.

#include <cstdint>

namespace vorlance {

uint64_t launch_count();

}  // namespace vorlance
