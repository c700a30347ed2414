#pragma once
// Command queues of the stand-in for the GPU library tests.
//
// The stand-in is configured once per process with two devices: device 0 with
// compute capability 8.6 (half floats in 16-bit texture channels) and device 1
// with 4.0 (half floats in 32-bit channels). Queues live until the process
// ends, since the library keeps a record per queue handle for the whole run.

#include <cuda.h>

#include <string>

namespace vorlance::test {

// A blocking stream of the given device (0 or 1); each call gives another one.
const void* make_queue(int device = 0);
// A stream that does not wait for the default stream.
const void* make_non_blocking_queue(int device = 0);

// Module files built for these tests.
std::string probe_module_path();
std::string kernel_module_path();

// A folder of this test run for files the tests make.
std::string scratch_folder();

}  // namespace vorlance::test
