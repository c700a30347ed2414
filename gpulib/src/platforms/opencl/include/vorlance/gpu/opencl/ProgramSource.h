#pragma once
// The program text of the OpenCL builds: the embedded text compiled into the
// deliverable (a byte array followed by a signed 32-bit length word), and
// named sources that some module of the process exposes as a pair of global
// symbols selected by a library path.

#include <cstdint>
#include <string>

namespace vorlance::opencl {

// Replaces text with the whole embedded program text and returns its FNV-1a 64.
uint64_t get_embedded_opencl_source(std::string& text);

// Copies `length` bytes at `data` into text (length read as signed, so a zero
// or negative word gives an empty text) and returns the FNV-1a 64 of it. The
// embedded text is read through this, and tests feed it their own arrays.
uint64_t copy_opencl_source(std::string& text, const char* data, int32_t length);

// The two symbol names a library path selects: the path and the path followed
// by "_len", with every '.' and '/' replaced by '_'. Backslashes stay.
struct NamedSourceSymbols {
    std::string text;
    std::string length;
};
NamedSourceSymbols named_source_symbols(const std::string& library_path);

// Fills text with the named source of library_path. Throws std::runtime_error
// "could not find embedded opencl code for '<path>' error: <reason>" when the
// process provides no such source.
void find_named_opencl_source(std::string& text, const std::string& library_path);

// The message find_named_opencl_source gives for a missing source; the program
// builder refuses an empty program text with it (as for the empty name).
std::string named_source_error(const std::string& library_path, int reason);

}  // namespace vorlance::opencl
