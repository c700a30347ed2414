// The program text of one kernel program, compiled into the program library
// that vorlance_add_gpu_program makes of it (cmake/VorlanceGpuProgram.cmake):
// generated at build time from the kernel sources by the include inliner and
// handed to this file as a byte array and its length word.
#include <cstdint>
#include <string>

#include "vorlance/gpu/opencl/ProgramSource.h"

#include VRLN_EMBEDDED_PROGRAM_HEADER

namespace vorlance::opencl {

uint64_t get_embedded_opencl_source(std::string& text) {
    return copy_opencl_source(text, vrln_embedded_program_text, vrln_embedded_program_length);
}

}  // namespace vorlance::opencl
