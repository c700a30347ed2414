// Internal state of the CUDA stand-in: simulated devices, contexts with their
// streams and events, device allocations and arrays, texture and surface
// objects and loaded modules. Every handle the interface hands out is the
// address of one of the records below; each record is owned by a registry and
// a call first looks its handle up there, so a stale or foreign handle gives
// an error code instead of touching freed memory.
#pragma once

#include <cuda.h>
#include <cuda_runtime_api.h>

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <shared_mutex>
#include <unordered_map>
#include <vector>

#include "vorlance_standin/config.h"
#include "vorlance_standin/module_abi.h"
#include "vorlance_standin/objects.h"

// Set by kernels that trap on a surface access (see device.h).
extern __thread int vrln_standin_fault __attribute__((tls_model("initial-exec")));

namespace vorlance_standin::impl {

struct Device {
    int ordinal = 0;
    DeviceConfig config;
    std::atomic<std::size_t> used{0};
    std::mutex primary_mutex;
    CUctx_st* primary = nullptr;  // made by the runtime on first use, owned by the registry

    // Counts bytes against the simulated memory; false when they do not fit.
    bool reserve(std::size_t bytes);
    void release(std::size_t bytes);
    std::size_t free_bytes() const;
};

}  // namespace vorlance_standin::impl

struct CUctx_st {
    std::shared_ptr<vorlance_standin::impl::Device> device;
    bool primary = false;
    // The ids of the context's legacy and per-thread streams.
    unsigned long long legacy_stream_id = 0;
    unsigned long long per_thread_stream_id = 0;
    // Work on the legacy default stream holds this exclusively, work on the
    // blocking streams shares it, so the two never overlap.
    std::shared_mutex legacy_order;
};

struct CUstream_st {
    CUctx_st* context = nullptr;
    unsigned int flags = 0;
    unsigned long long id = 0;  // unique for the life of the process
    std::mutex order;           // one operation of this stream at a time
};

struct CUevent_st {
    CUctx_st* context = nullptr;
    unsigned int flags = 0;
};

// One module file opened for one context.
struct CUmod_st;

struct CUfunc_st {
    CUmod_st* module = nullptr;
    const vrln_standin_kernel_entry* entry = nullptr;
};

struct CUmod_st {
    CUctx_st* context = nullptr;
    void* library = nullptr;  // dlopen handle, closed with the last reference
    // The descriptor the library was opened through ("/proc/self/fd/N"). It stays
    // open while the library is loaded: the loader knows the library by that
    // name, and a later file opened under the same number would otherwise be
    // taken for it.
    int descriptor = -1;
    std::vector<std::unique_ptr<CUfunc_st>> functions;
    ~CUmod_st();
};

// Texel storage of an array; shared with the texture and surface objects made
// over it, so that it outlives an array freed before its objects.
namespace vorlance_standin::impl {
struct ArrayStorage {
    std::shared_ptr<Device> device;
    unsigned char* data = nullptr;
    std::size_t bytes = 0;
    ~ArrayStorage();
};
}  // namespace vorlance_standin::impl

struct cudaArray {
    CUctx_st* context = nullptr;
    cudaChannelFormatDesc desc{};
    cudaExtent extent{};  // as given: height 0 for 1D, depth 0 for 1D and 2D
    unsigned int flags = 0;
    vorlance_standin::detail::ArrayView view{};
    std::shared_ptr<vorlance_standin::impl::ArrayStorage> storage;
};

namespace vorlance_standin::impl {

struct TextureRecord {
    CUctx_st* context = nullptr;
    detail::TextureObject object{};
    std::shared_ptr<ArrayStorage> storage;
};

struct SurfaceRecord {
    CUctx_st* context = nullptr;
    detail::SurfaceObject object{};
    std::shared_ptr<ArrayStorage> storage;
};

struct Allocation {
    std::size_t size = 0;
    CUctx_st* context = nullptr;
    std::shared_ptr<Device> device;
};

// Result codes shared by the driver and the runtime have the same numbers in
// both; the runtime wrappers convert with this cast.
inline cudaError_t to_runtime(CUresult r) {
    return static_cast<cudaError_t>(r);
}

struct Registry {
    std::mutex mutex;
    std::vector<std::shared_ptr<Device>> devices;
    std::unordered_map<CUctx_st*, std::shared_ptr<CUctx_st>> contexts;
    std::unordered_map<CUstream_st*, std::shared_ptr<CUstream_st>> streams;
    std::unordered_map<CUevent_st*, std::shared_ptr<CUevent_st>> events;
    std::unordered_map<CUmod_st*, std::shared_ptr<CUmod_st>> modules;
    std::unordered_map<CUfunc_st*, std::shared_ptr<CUmod_st>> functions;
    std::map<std::uintptr_t, Allocation> allocations;  // by base address
    std::unordered_map<cudaArray*, std::shared_ptr<cudaArray>> arrays;
    std::unordered_map<std::uintptr_t, std::shared_ptr<TextureRecord>> textures;
    std::unordered_map<std::uintptr_t, std::shared_ptr<SurfaceRecord>> surfaces;
    std::atomic<bool> driver_initialised{false};
};

Registry& registry();

// The next stream id: ids are never handed out twice, whatever addresses the
// records get.
unsigned long long next_stream_id();

// The calling thread's context stack.
std::vector<CUctx_st*>& context_stack();

// Live context or null.
std::shared_ptr<CUctx_st> find_context(CUctx_st* ctx);

// The driver's current context: the top of the thread's stack, which must be
// alive. Fails with CUDA_ERROR_NOT_INITIALIZED before cuInit (or a runtime
// call) and with CUDA_ERROR_INVALID_CONTEXT without a current context.
CUresult driver_context(std::shared_ptr<CUctx_st>& out);

// The runtime's context: the current one, or the primary context of the
// thread's device, which then becomes current. Initialises the driver.
CUresult runtime_context(std::shared_ptr<CUctx_st>& out);

// The stream an operation runs on, with the locks that order it. Streams must
// belong to ctx.
struct StreamGuard {
    std::shared_ptr<CUstream_st> stream;  // null for the default streams
    std::unique_lock<std::shared_mutex> exclusive;
    std::shared_lock<std::shared_mutex> shared;
    std::unique_lock<std::mutex> own;
};
CUresult lock_stream(const std::shared_ptr<CUctx_st>& ctx, CUstream_st* handle, StreamGuard& guard);

// Where a device pointer range lies. Fails when [p, p + size) is not inside
// one allocation.
bool device_range(const void* p, std::size_t size);
bool is_device_pointer(const void* p);

// Releases everything made in a context that is being destroyed.
void release_context_objects(CUctx_st* ctx);

// Kernel execution on the host thread pool; returns the fault a kernel
// reported (0 when none).
int run_grid(const vrln_standin_kernel_entry* entry, const unsigned char* params, const vrln_standin_launch& launch);

// Runs task(context, first, end) over the parts 0 .. count - 1, in ranges, on
// the launch pool's threads and the calling one, as a device spreads a copy
// over its copy engines; returns when every part is done.
void run_parallel(unsigned long long count,
                  void (*task)(void* context, unsigned long long first, unsigned long long end), void* context);

// Copies `rows` rows of row_bytes bytes, row i from source + i x source_pitch
// to target + i x target_pitch, on the launch pool when the rows make a large
// copy. The ranges must not overlap.
void copy_rows(unsigned char* target, std::size_t target_pitch, const unsigned char* source, std::size_t source_pitch,
               std::size_t row_bytes, std::size_t rows);

// Records the runtime's last error of the calling thread and returns it.
cudaError_t runtime_result(cudaError_t e);

}  // namespace vorlance_standin::impl
