#include <cstdint>
#include <string>

#include "vorlance/gpu/opencl/ProgramSource.h"

// The program text is generated at build time from the kernel sources by the
// include inliner and handed to this file as a byte array and its length word.
#if defined(VRLN_EMBEDDED_PROGRAM_HEADER)
#include VRLN_EMBEDDED_PROGRAM_HEADER
#else
namespace {
const char vrln_embedded_program_text[1] = {0};
const int32_t vrln_embedded_program_length = 0;
}  // namespace
#endif

namespace vorlance::opencl {

uint64_t get_embedded_opencl_source(std::string& text) {
    return copy_opencl_source(text, vrln_embedded_program_text, vrln_embedded_program_length);
}

}  // namespace vorlance::opencl
