#pragma once
// The launch geometry of the OpenCL backend, apart from any runtime call.

#include <cstddef>

#include "vorlance/gpu/CommandEncoder.h"
#include "vorlance/gpu/opencl/cl.h"

namespace vorlance::opencl {

// The work-group geometry for a work-group limit m:
//   m <= 256: (16, m / 16); 256 < m <= 1024: (m / 16, 16); m > 1024: (m / 32, 32),
// with every block dimension at least 1, so a limit below 16 gives (m, 1).
// The global size rounds width and height up to whole work-groups.
CommandEncoder::ComputeSize compute_size_for(size_t max_block, size_t width, size_t height, size_t depth);

// The work dimension of a launch: 3 unless grid and block depth are both 1;
// then 2 when the grid height is not 1; else 1 when the block height is 1,
// otherwise 2.
cl_uint work_dimension(const CommandEncoder::ComputeSize& size);

}  // namespace vorlance::opencl
