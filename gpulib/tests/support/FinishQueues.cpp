// Part of every OpenCL test program (not of the probe modules): the queues
// are finished after the last test. PoCL compiles a kernel's work-group
// function on a worker thread when the kernel first runs; a test that ends
// with launches still queued would otherwise let the process exit while that
// thread is inside the compiler, whose static objects the exit tears down,
// and PoCL aborts the process after its tests passed.
#include <gtest/gtest.h>

#include "GpuTest.h"

namespace {

struct FinishQueues : ::testing::Environment {
    void TearDown() override { vorlance::test::finish_queues(); }
};

[[maybe_unused]] ::testing::Environment* const finish_queues_environment =
    ::testing::AddGlobalTestEnvironment(new FinishQueues);

}  // namespace
