/*
 * Compiles OpenCL source into programs and keeps the device binaries in a cache folder, so later
 * runs can skip the compile. A cache file is found by hashes of source and device name, then
 * accepted only if its header, device identity and checksum match. build_and_store_binary fills
 * the cache, while make_program loads from it and falls back to source. Both take
 * program_build_mutex, and the counters record which path was taken.
 */
#include "vorlance/gpu/opencl/Program.h"

#include <atomic>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <iterator>
#include <set>
#include <stdexcept>

#include "vorlance/foundation/Files.h"
#include "vorlance/foundation/Hash.h"
#include "vorlance/foundation/Log.h"
#include "vorlance/gpu/Settings.h"
#include "vorlance/gpu/opencl/ProgramSource.h"

namespace vorlance::opencl {

namespace {

// Atomic because cache_check can count a reject, and program_build_stats reads the counters,
// without the build lock.
std::atomic<uint64_t> g_source_builds{0};
std::atomic<uint64_t> g_binary_builds{0};
std::atomic<uint64_t> g_cache_writes{0};
std::atomic<uint64_t> g_cache_rejects{0};

// Decoding refuses a file that does not start with these bytes. A change to the file layout needs
// a new value here, or old files would be read by the wrong rules.
constexpr char cache_magic[8] = {'V', 'R', 'L', 'N', 'C', 'L', 'B', '1'};

// Writes the lowest byte first whatever the host's byte order: 0x01020304 becomes 04 03 02 01.
// Reader::u reverses this.
void put_u32(std::vector<unsigned char>& out, uint32_t v) {
    for (int i = 0; i < 4; ++i) out.push_back(static_cast<unsigned char>(v >> (8 * i)));
}
void put_u64(std::vector<unsigned char>& out, uint64_t v) {
    for (int i = 0; i < 8; ++i) out.push_back(static_cast<unsigned char>(v >> (8 * i)));
}
// The length goes first, so the text needs no terminator: "abc" becomes 03 00 00 00 followed by
// its three bytes.
void put_string(std::vector<unsigned char>& out, const std::string& s) {
    put_u32(out, static_cast<uint32_t>(s.size()));
    out.insert(out.end(), s.begin(), s.end());
}

// Reads fields from a cache file; any read past the end marks it as bad.
struct Reader {
    // Only a reference, so the vector must outlive the reader.
    const std::vector<unsigned char>& data;
    size_t pos = 0;
    bool bad = false;

    // Since pos never passes the end, the subtraction cannot wrap, whereas pos + n could for a
    // huge n. With 20 bytes and pos 8, asking for 13 fails because 12 remain. Once bad is set,
    // later reads fail too, so the caller can check it once at the end.
    bool need(size_t n) {
        if (bad || data.size() - pos < n) bad = true;
        return !bad;
    }
    uint64_t u(int bytes) {
        if (!need(size_t(bytes))) return 0;
        uint64_t v = 0;
        for (int i = 0; i < bytes; ++i) v |= uint64_t(data[pos + size_t(i)]) << (8 * i);
        pos += size_t(bytes);
        return v;
    }
    // The length is checked against the remaining bytes before the string is made, so a corrupt
    // length cannot cause a huge allocation.
    std::string str() {
        const uint64_t n = u(4);
        if (!need(n)) return {};
        std::string s(reinterpret_cast<const char*>(data.data() + pos), n);
        pos += n;
        return s;
    }
};

// Asks for the size first, then the text. The reported size includes the terminating null, which
// the final resize cuts off. A failed query gives an empty string instead of an exception.
std::string device_info_string(cl_device_id device, cl_device_info what) {
    size_t size = 0;
    if (clGetDeviceInfo(device, what, 0, nullptr, &size) != CL_SUCCESS || size == 0) return {};
    std::string s(size, '\0');
    if (clGetDeviceInfo(device, what, size, s.data(), nullptr) != CL_SUCCESS) return {};
    s.resize(strnlen(s.data(), s.size()));
    return s;
}

// log_size returns the size OpenCL reports, terminator included, so it can exceed the length of
// the returned text. It stays 0 if the size query fails.
std::string build_log(cl_program program, cl_device_id device, size_t& log_size) {
    log_size = 0;
    clGetProgramBuildInfo(program, device, CL_PROGRAM_BUILD_LOG, 0, nullptr, &log_size);
    std::string log(log_size, '\0');
    if (log_size > 0) clGetProgramBuildInfo(program, device, CL_PROGRAM_BUILD_LOG, log_size, log.data(), nullptr);
    log.resize(strnlen(log.data(), log.size()));
    return log;
}

bool read_whole_file(const std::string& path, std::vector<unsigned char>& out) {
    std::ifstream in(path, std::ios::binary);
    if (!in.good()) return false;
    out.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    return !in.bad();
}

}  // namespace

// In the OpenCL builds the program's GPU library path is the cache folder.
void set_opencl_cache_folder(const std::string& folder) {
    set_gpu_library_path(folder);
}
std::string opencl_cache_folder() {
    return gpu_library_path();
}

// One lock for all builders in the process. It is not recursive, so build_and_store_binary and
// make_program, which both take it, must not call each other.
std::mutex& program_build_mutex() {
    static std::mutex mutex;
    return mutex;
}

// The counters are loaded one after another, so during a build they need not belong to the same
// moment.
ProgramBuildStats program_build_stats() {
    return ProgramBuildStats{g_source_builds.load(), g_binary_builds.load(), g_cache_writes.load(),
                             g_cache_rejects.load()};
}

// The field order must match decode_cache_file exactly. With three identity strings of 3 bytes
// each, the header takes 8 + 8 + 3 * 7 + 8 + 8 = 53 bytes, and a binary of 100 bytes makes a file
// of 153.
std::vector<unsigned char> encode_cache_file(uint64_t source_hash, const DeviceIdentity& device,
                                             const std::vector<unsigned char>& binary) {
    std::vector<unsigned char> out(cache_magic, cache_magic + sizeof cache_magic);
    put_u64(out, source_hash);
    put_string(out, device.name);
    put_string(out, device.version);
    put_string(out, device.driver_version);
    put_u64(out, binary.size());
    put_u64(out, fnv1a64(binary.data(), binary.size()));
    out.insert(out.end(), binary.begin(), binary.end());
    return out;
}

std::optional<std::vector<unsigned char>> decode_cache_file(const std::vector<unsigned char>& file,
                                                            uint64_t source_hash, const DeviceIdentity& device) {
    // The size test comes first so that the comparison cannot read past the end of a short file.
    if (file.size() < sizeof cache_magic || std::memcmp(file.data(), cache_magic, sizeof cache_magic) != 0) {
        return std::nullopt;
    }
    Reader r{file, sizeof cache_magic};
    const uint64_t hash = r.u(8);
    const std::string name = r.str();
    const std::string version = r.str();
    const std::string driver = r.str();
    const uint64_t length = r.u(8);
    const uint64_t checksum = r.u(8);
    // The remaining size must equal the stored length, which rejects both truncated files and
    // trailing bytes. The source hash and device name are compared here although the file name
    // already derives from them, because a file may have been renamed or copied.
    if (r.bad || hash != source_hash || name != device.name || version != device.version ||
        driver != device.driver_version || length == 0 || file.size() - r.pos != length) {
        return std::nullopt;
    }
    std::vector<unsigned char> binary(file.begin() + std::ptrdiff_t(r.pos), file.end());
    // Catches damage inside the binary that leaves every length intact.
    if (fnv1a64(binary.data(), binary.size()) != checksum) return std::nullopt;
    return binary;
}

ProgramBuilder::ProgramBuilder(const Context& context, std::string kernel_name)
    : context_(context), kernel_name_(std::move(kernel_name)) {}

// Throws on failure, unlike device_info_string, because the cache file name is derived from this
// text. A name that does not fit the buffer makes the query fail as well.
std::string ProgramBuilder::get_device_name() const {
    char buffer[1024];
    std::memset(buffer, 0, sizeof buffer);
    if (clGetDeviceInfo(context_.get_device_id(), CL_DEVICE_NAME, sizeof buffer, buffer, nullptr) != CL_SUCCESS) {
        throw std::runtime_error("Unable to get OpenCL device info");
    }
    return std::string(buffer, strnlen(buffer, sizeof buffer));
}

// The first hash is padded to 16 hex digits and the second is not: 0xab and 0x5 give
// "00000000000000ab_5". The longest result has 33 characters and fits the buffer.
std::string ProgramBuilder::cache_file_name(uint64_t source_hash, uint64_t device_name_hash) {
    char name[64];
    std::snprintf(name, sizeof name, "%016llx_%llx", static_cast<unsigned long long>(source_hash),
                  static_cast<unsigned long long>(device_name_hash));
    return name;
}

// Only the source and device name enter the file name. After a driver update the same path is
// found, its content is rejected by the stored driver version, and the new binary replaces it
// instead of adding a file.
std::string ProgramBuilder::get_cache_file_name(const std::string& source) const {
    const std::string device_name = get_device_name();
    return cache_file_name(fnv1a64(source.data(), source.size()), fnv1a64(device_name.data(), device_name.size()));
}

DeviceIdentity ProgramBuilder::device_identity() const {
    const cl_device_id device = context_.get_device_id();
    return DeviceIdentity{get_device_name(), device_info_string(device, CL_DEVICE_VERSION),
                          device_info_string(device, CL_DRIVER_VERSION)};
}

std::string ProgramBuilder::cache_path(const std::string& folder, const std::string& source) const {
    return folder + "/" + get_cache_file_name(source);
}

// A missing or unreadable file is an ordinary miss; only a file that was read and then failed
// decoding counts as a reject.
std::optional<std::vector<unsigned char>> ProgramBuilder::load_cached_binary(const std::string& folder,
                                                                             const std::string& source) const {
    if (folder.empty()) return std::nullopt;
    std::vector<unsigned char> file;
    if (!read_whole_file(cache_path(folder, source), file)) return std::nullopt;
    auto binary = decode_cache_file(file, fnv1a64(source.data(), source.size()), device_identity());
    if (!binary) ++g_cache_rejects;
    return binary;
}

// True means that the file passed the checks made here, not that the driver accepts the binary;
// make_program finds that out.
bool ProgramBuilder::cache_check(const std::string& source) const {
    if (context_.get_device_id() == nullptr) return false;
    if (source.empty()) throw std::runtime_error(named_source_error("", 1));
    return load_cached_binary(opencl_cache_folder(), source).has_value();
}

// Call with program_build_mutex held, since the static set below has no lock of its own. The
// returned program belongs to the caller, who must release it.
cl_program ProgramBuilder::build_from_source(const std::string& source, const std::string& message_head) const {
    const cl_device_id device = context_.get_device_id();
    // The first frame of a new machine waits for this compile (minutes on a
    // CPU device); it is said once per program text, under the build lock.
    static std::set<uint64_t> announced;
    if (announced.insert(fnv1a64(source.data(), source.size())).second)
        log_message(
            "Compiling the GPU kernels for %s; the first compile on a machine can take minutes, later runs load "
            "them from the program cache",
            get_device_name().c_str());
    const char* text = source.data();
    const size_t length = source.size();
    cl_int code = CL_SUCCESS;
    cl_program program = clCreateProgramWithSource(context_.get_context(), 1, &text, &length, &code);
    if (code != CL_SUCCESS || program == nullptr) {
        throw std::runtime_error("Unable to create OpenCL program from exampleKernel");
    }
    // Counted before the build, so a failed compile counts too.
    ++g_source_builds;
    // Builds for the queue's own device only, even if the context has several.
    code = clBuildProgram(program, 1, &device, program_build_options, nullptr, nullptr);
    if (code != CL_SUCCESS) {
        size_t log_size = 0;
        // The log has to be fetched before the program is released.
        const std::string log = build_log(program, device, log_size);
        log_message(true, "OpenCL Function build Error[%i]: %s", code, log.c_str());
        clReleaseProgram(program);
        throw std::runtime_error(message_head + ": \n[" + std::to_string(log_size) + "] " + log);
    }
    return program;
}

std::vector<unsigned char> ProgramBuilder::read_binary(cl_program program) const {
    cl_uint num_devices = 0;
    if (clGetProgramInfo(program, CL_PROGRAM_NUM_DEVICES, sizeof num_devices, &num_devices, nullptr) != CL_SUCCESS ||
        num_devices == 0) {
        throw std::runtime_error("Unable to get CL_PROGRAM_NUM_DEVICES");
    }
    // A queue handed over by a host application may belong to a context of
    // several devices; the binary of the queue's own device is the one kept.
    std::vector<cl_device_id> devices(num_devices);
    // Stays at the first entry if the device query fails or the device is not listed.
    size_t position = 0;
    if (clGetProgramInfo(program, CL_PROGRAM_DEVICES, sizeof(cl_device_id) * num_devices, devices.data(), nullptr) ==
        CL_SUCCESS) {
        for (size_t i = 0; i < devices.size(); ++i) {
            if (devices[i] == context_.get_device_id()) position = i;
        }
    }
    std::vector<size_t> sizes(num_devices, 0);
    if (clGetProgramInfo(program, CL_PROGRAM_BINARY_SIZES, sizeof(size_t) * num_devices, sizes.data(), nullptr) !=
        CL_SUCCESS) {
        throw std::runtime_error("Unable to get CL_PROGRAM_BINARY_SIZES");
    }
    std::vector<std::vector<unsigned char>> binaries(num_devices);
    std::vector<unsigned char*> pointers(num_devices);
    // OpenCL fills one buffer per device, in the order of the device list, so all of them are
    // prepared although one is kept. A device without a binary has size 0, and its pointer may be
    // null, which OpenCL skips.
    for (size_t i = 0; i < num_devices; ++i) {
        binaries[i].resize(sizes[i]);
        pointers[i] = binaries[i].data();
    }
    if (clGetProgramInfo(program, CL_PROGRAM_BINARIES, sizeof(unsigned char*) * num_devices, pointers.data(),
                         nullptr) != CL_SUCCESS) {
        throw std::runtime_error("Unable to get CL_PROGRAM_BINARIES");
    }
    return std::move(binaries[position]);
}

// Does nothing without a cache folder or when the driver returns an empty binary. Failed binary
// queries throw, and the callers treat that differently.
void ProgramBuilder::store_binary(const std::string& folder, const std::string& source, cl_program program) const {
    if (folder.empty()) return;
    const std::vector<unsigned char> binary = read_binary(program);
    if (binary.empty()) return;
    const auto file = encode_cache_file(fnv1a64(source.data(), source.size()), device_identity(), binary);
    // A folder that does not exist or cannot be written simply leaves the
    // program uncached; the next process compiles it again. The file goes
    // through a temporary beside it; those that killed processes left there
    // go with the next write of the same file.
    if (!write_file_atomically(cache_path(folder, source), file.data(), file.size())) ++g_cache_writes;
}

// Leaves only the cache file behind: the compiled program is released on both paths, and
// make_program creates its own from the stored binary.
void ProgramBuilder::build_and_store_binary(const std::string& source) const {
    std::lock_guard<std::mutex> lock(program_build_mutex());
    if (context_.get_device_id() == nullptr) return;
    if (source.empty()) throw std::runtime_error(named_source_error("", 1));
    const std::string folder = opencl_cache_folder();
    cl_program program = build_from_source(source, "Unable to build OpenCL program from: '");
    try {
        store_binary(folder, source, program);
    } catch (...) {
        clReleaseProgram(program);
        throw;
    }
    clReleaseProgram(program);
}

// The caller owns the returned program. A failed source build throws, so null is not returned.
cl_program ProgramBuilder::make_program(const std::string& source, const std::string& library_path,
                                        const std::string& kernel_name) const {
    std::lock_guard<std::mutex> lock(program_build_mutex());
    if (source.empty()) throw std::runtime_error(named_source_error("", 1));
    const cl_device_id device = context_.get_device_id();
    const std::string folder = opencl_cache_folder();

    // Read again under the lock, because the file may have been written or replaced since
    // cache_check ran.
    if (auto binary = load_cached_binary(folder, source)) {
        const unsigned char* bytes = binary->data();
        const size_t length = binary->size();
        cl_int status = CL_SUCCESS;
        cl_int code = CL_SUCCESS;
        cl_program program =
            clCreateProgramWithBinary(context_.get_context(), 1, &device, &length, &bytes, &status, &code);
        // The call reports two results: code for the call as a whole and status for loading the
        // binary on this device. Both must succeed.
        if (code == CL_SUCCESS && status == CL_SUCCESS && program != nullptr) {
            ++g_binary_builds;
            // A program made from a binary still has to be built before kernels can be created
            // from it.
            code = clBuildProgram(program, 1, &device, program_build_options, nullptr, nullptr);
            if (code == CL_SUCCESS) return program;
            size_t log_size = 0;
            const std::string log = build_log(program, device, log_size);
            log_message(true, "OpenCL Function build Error[%i]: %s", code, log.c_str());
        }
        // A program can exist even though its build failed, so it is released before the fallback
        // creates another.
        if (program != nullptr) clReleaseProgram(program);
        // The runtime refused a binary that passed our own checks (a driver
        // that changed without changing its version string, for instance):
        // build from source below and replace the file.
        ++g_cache_rejects;
    }

    cl_program program =
        build_from_source(source, "Unable to build OpenCL program from: '" + library_path + "' on: " + kernel_name);
    try {
        // Overwrites a rejected file under the same name, so the next run can load the new binary.
        store_binary(folder, source, program);
    } catch (...) {
        // The program is good; only its binary could not be read for the cache.
    }
    return program;
}

}  // namespace vorlance::opencl
