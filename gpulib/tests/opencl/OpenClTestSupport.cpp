#include "OpenClTestSupport.h"

namespace {
// Before main, so no test can reach the runtime first.
const bool pocl_cache_set = (vorlance::opencl::testing::use_test_pocl_cache(), true);
}  // namespace
