#pragma once
// Building OpenCL programs for the device of one command queue, with an
// on-disk cache of built program binaries.
//
// A cache file is named by the FNV-1a 64 of the program text (16 lowercase hex
// digits), "_" and the FNV-1a 64 of the device name (lowercase hex, no
// padding). Its content is a header followed by the raw program binary:
//
//   8 bytes   magic "VRLNCLB1"
//   8 bytes   FNV-1a 64 of the program text
//   3 strings device name, device version, driver version (u32 length + bytes)
//   8 bytes   length of the binary
//   8 bytes   FNV-1a 64 of the binary (the checksum)
//   n bytes   the binary
//
// All integers are little-endian. A file that is empty, torn, written for
// another text, device or driver, or whose checksum does not match is not
// used: the program is built from source and the file is written again,
// through a temporary file in the same folder that is renamed over it, so that
// a reader (or a second process writing at the same time) never sees half a
// file. With no cache folder set, nothing is read or written.

#include <cstdint>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "vorlance/gpu/opencl/Context.h"
#include "vorlance/gpu/opencl/cl.h"

namespace vorlance::opencl {

// Build options of every program.
inline constexpr const char* program_build_options =
    "-cl-std=CL3.0 -cl-kernel-arg-info -cl-unsafe-math-optimizations -cl-single-precision-constant";

// The folder of the binary cache; empty (no cache) until start-up code sets
// it. In the OpenCL builds it is the program's GPU library path
// (vorlance::gpu_library_path), which these two read and write.
void set_opencl_cache_folder(const std::string& folder);
std::string opencl_cache_folder();

// Held for the whole of every build step, file access included; always taken
// inside the function lock.
std::mutex& program_build_mutex();

// Counters of what the builder did in this process, for diagnostics and tests.
struct ProgramBuildStats {
    uint64_t source_builds = 0;  // clBuildProgram on a program made from source
    uint64_t binary_builds = 0;  // clBuildProgram on a program made from a cached binary
    uint64_t cache_writes = 0;   // cache files written (renamed into place)
    uint64_t cache_rejects = 0;  // cache files found but not valid for this text and device
};
ProgramBuildStats program_build_stats();

// What identifies the device a binary was built for.
struct DeviceIdentity {
    std::string name;
    std::string version;
    std::string driver_version;
};

// The cache file format, apart from any OpenCL call.
std::vector<unsigned char> encode_cache_file(uint64_t source_hash, const DeviceIdentity& device,
                                             const std::vector<unsigned char>& binary);
// The binary of a cache file when the file is whole and matches the text and
// the device, else nothing.
std::optional<std::vector<unsigned char>> decode_cache_file(const std::vector<unsigned char>& file,
                                                            uint64_t source_hash, const DeviceIdentity& device);

// The build steps of one kernel function: they work on the function's queue,
// device and context and name its kernel in their messages.
class ProgramBuilder {
public:
    ProgramBuilder(const Context& context, std::string kernel_name);

    // CL_DEVICE_NAME of the queue's device; "Unable to get OpenCL device info".
    std::string get_device_name() const;
    std::string get_cache_file_name(const std::string& source) const;
    static std::string cache_file_name(uint64_t source_hash, uint64_t device_name_hash);

    // Whether a valid cache file for this text and device exists, in the
    // user's cache or among the installation's programs.
    bool cache_check(const std::string& source) const;
    // Compiles the source and writes its binary to the cache (when there is a
    // cache folder). Throws std::runtime_error on failure; writes no file then.
    void build_and_store_binary(const std::string& source) const;
    // A built program: from the user's cache file, else the installation's,
    // when it is valid and the runtime builds it, else from source
    // (rewriting the user's cache file).
    cl_program make_program(const std::string& source, const std::string& library_path,
                            const std::string& kernel_name) const;

private:
    DeviceIdentity device_identity() const;
    std::string cache_path(const std::string& folder, const std::string& source) const;
    // The program built from source, or throws with the given message head.
    cl_program build_from_source(const std::string& source, const std::string& message_head) const;
    std::vector<unsigned char> read_binary(cl_program program) const;
    void store_binary(const std::string& folder, const std::string& source, cl_program program) const;
    std::optional<std::vector<unsigned char>> load_cached_binary(const std::string& folder,
                                                                 const std::string& source) const;
    // The binary the installation shipped for this text and device (see
    // gpu_installed_programs_path), when its folder and file are trusted and
    // the file passes the cache file's checks.
    std::optional<std::vector<unsigned char>> load_installed_binary(const std::string& source) const;

    const Context& context_;
    std::string kernel_name_;
};

}  // namespace vorlance::opencl
