// Devices, contexts, streams and events of the CUDA stand-in, its
// configuration interface and the per-thread built-in variables of kernels.
#include <algorithm>
#include <cstring>
#include <memory>
#include <mutex>

#include "state.h"

// Built-in variables of kernel code, one set per host thread (see device.h).
__thread uint3 threadIdx __attribute__((tls_model("initial-exec")));
// The initial-exec model places each of these at a fixed offset from the thread pointer, so kernel
// code reaches them without a call into the dynamic loader. A library loaded with dlopen must find
// room for them in the loader's static TLS reserve, which is a reason to keep them small.
__thread uint3 blockIdx __attribute__((tls_model("initial-exec")));
__thread dim3 blockDim __attribute__((tls_model("initial-exec")));
__thread dim3 gridDim __attribute__((tls_model("initial-exec")));
__thread int vrln_standin_fault __attribute__((tls_model("initial-exec")));

namespace vorlance_standin::impl {

// Claims bytes with a compare-and-swap loop rather than a lock. With a total of 1000 and 200
// reserved the limit is 800: at 700 used, a request for 100 passes (700 > 700 is false) and one
// for 101 fails (700 > 699).
bool Device::reserve(std::size_t bytes) {
    // The sizes are unsigned, so a reserved size above the total would wrap to a huge limit; it
    // gives a limit of 0 instead.
    const std::size_t limit =
        config.total_memory > config.reserved_memory ? config.total_memory - config.reserved_memory : 0;
    std::size_t current = used.load();
    do {
        // Testing bytes against the limit first keeps limit - bytes from wrapping, and current +
        // bytes is formed only once it is known to fit. A failed exchange reloads current, so the
        // test runs again on the newer value.
        if (bytes > limit || current > limit - bytes) return false;
    } while (!used.compare_exchange_weak(current, current + bytes));
    return true;
}

// Must be given exactly what an earlier successful reserve took, once. Nothing is checked here,
// and the unsigned counter would wrap if more were released than reserved.
void Device::release(std::size_t bytes) {
    used.fetch_sub(bytes);
}

// A snapshot: another thread may reserve memory before the caller acts on the answer, so only
// reserve decides whether a request fits.
std::size_t Device::free_bytes() const {
    const std::size_t limit =
        config.total_memory > config.reserved_memory ? config.total_memory - config.reserved_memory : 0;
    const std::size_t u = used.load();
    return u < limit ? limit - u : 0;
}

namespace {

// Each device's ordinal equals its index in the list. device_at looks devices up by that index,
// and contexts report the ordinal back to callers.
std::vector<std::shared_ptr<Device>> make_devices(const std::vector<DeviceConfig>& configs) {
    std::vector<std::shared_ptr<Device>> out;
    for (std::size_t i = 0; i < configs.size(); ++i) {
        auto d = std::make_shared<Device>();
        d->ordinal = static_cast<int>(i);
        d->config = configs[i];
        out.push_back(std::move(d));
    }
    return out;
}

// The device that runtime calls of this thread fall back to while its context stack is empty.
// cudaSetDevice changes it; a new thread starts with device 0.
thread_local int thread_device = 0;

// Returns null for an ordinal outside the list. The shared pointer keeps the device alive for the
// caller even if configure_devices replaces the list meanwhile.
std::shared_ptr<Device> device_at(int ordinal) {
    auto& r = registry();
    std::lock_guard lock(r.mutex);
    if (ordinal < 0 || static_cast<std::size_t>(ordinal) >= r.devices.size()) return nullptr;
    return r.devices[static_cast<std::size_t>(ordinal)];
}

std::size_t device_count() {
    auto& r = registry();
    std::lock_guard lock(r.mutex);
    return r.devices.size();
}

// The registry owns the new context, and the raw pointer returned is the handle callers use. The
// legacy and per-thread streams have no CUstream_st record of their own, so their ids are drawn
// here and kept in the context.
CUctx_st* make_context(const std::shared_ptr<Device>& device, bool primary) {
    auto ctx = std::make_shared<CUctx_st>();
    ctx->device = device;
    ctx->primary = primary;
    ctx->legacy_stream_id = next_stream_id();
    ctx->per_thread_stream_id = next_stream_id();
    auto& r = registry();
    std::lock_guard lock(r.mutex);
    r.contexts.emplace(ctx.get(), ctx);
    return ctx.get();
}

CUctx_st* primary_context(const std::shared_ptr<Device>& device) {
    // Held across the creation so that two threads asking at once get the same primary context.
    // make_context takes the registry mutex inside, so the order is primary_mutex first, then the
    // registry; calling this with the registry mutex held would reverse it and could deadlock.
    std::lock_guard lock(device->primary_mutex);
    if (!device->primary) device->primary = make_context(device, true);
    return device->primary;
}

}  // namespace

// One counter serves all contexts and streams, starting at 1. The first context made takes 1 and 2
// for its two built-in streams, and a stream created next gets 3.
unsigned long long next_stream_id() {
    static std::atomic<unsigned long long> next{1};
    return next.fetch_add(1);
}

Registry& registry() {
    // Never destroyed: kernels and host threads may still use the stand-in
    // while static objects of the process are being torn down.
    static Registry* r = [] {
        auto* reg = new Registry;
        // A process that configures nothing gets one device with default settings.
        // configure_devices cannot be used here, because it calls registry() while this static is
        // still being initialised.
        reg->devices = make_devices({DeviceConfig{}});
        return reg;
    }();
    return *r;
}

namespace {

// The driver's context stack stays usable for as long as its thread runs:
// also in destructors of the thread's own thread-local objects and, on the
// thread that ends the process, in destructors of static objects, which run
// after every thread-local object of that thread is gone (a device cache
// destroyed at exit pushes each context to destroy its streams). So the stack
// hangs off a plain pointer, which no destructor ever invalidates; a
// thread-local release frees the stack when the thread ends and clears the
// pointer, and a call after that starts a new, empty stack, kept with the
// process's other late stacks until the end of the process.
thread_local std::vector<CUctx_st*>* thread_stack = nullptr;
// Tells a thread that has not used its stack yet from one whose stack has been freed; thread_stack
// is null in both cases.
thread_local bool stack_released = false;

struct StackRelease {
    ~StackRelease() {
        // The pointer has to be cleared along with the delete, or a later context_stack call on
        // this thread would return freed memory.
        delete thread_stack;
        thread_stack = nullptr;
        stack_released = true;
    }
};

// The stacks made after their thread's release ran; never destroyed, since
// static destructors still use the last of them.
std::vector<std::unique_ptr<std::vector<CUctx_st*>>>& late_stacks(std::unique_lock<std::mutex>& lock) {
    static std::mutex* mutex = new std::mutex;
    static auto* stacks = new std::vector<std::unique_ptr<std::vector<CUctx_st*>>>;
    // The lock goes back to the caller so that the mutex stays held while it appends to the
    // returned list. The list holds pointers, so its growth does not move stacks that other
    // threads are already using.
    lock = std::unique_lock<std::mutex>(*mutex);
    return *stacks;
}

}  // namespace

// Returns the calling thread's own stack, with the current context at the back. No lock guards its
// contents, so the reference must not be passed to another thread.
std::vector<CUctx_st*>& context_stack() {
    if (thread_stack == nullptr) {
        // The thread's StackRelease object has already been destroyed here and will not run again,
        // so the new stack is owned by the late list instead.
        if (stack_released) {
            std::unique_lock<std::mutex> lock;
            auto& stacks = late_stacks(lock);
            stacks.push_back(std::make_unique<std::vector<CUctx_st*>>());
            thread_stack = stacks.back().get();
        } else {
            thread_stack = new std::vector<CUctx_st*>;
            // Registered with the first use of the stack on this thread, once.
            thread_local StackRelease release;
            (void)release;
        }
    }
    return *thread_stack;
}

namespace {

// Makes `ctx` this thread's current context: it replaces the top of the
// context stack, or becomes its only entry when the stack is empty.
void make_current(CUctx_st* ctx) {
    auto& stack = context_stack();
    // With the stack [A, B], making C current gives [A, C]; the depth stays the same, unlike with
    // cuCtxPushCurrent. Callers pass a context they have already looked up or created.
    if (stack.empty()) {
        stack.push_back(ctx);
    } else {
        stack.back() = ctx;
    }
}

}  // namespace

// The handle serves only as a lookup key and is not dereferenced, so a destroyed or made-up one
// yields null. The shared pointer returned keeps the context alive while the caller works, even if
// another thread destroys it.
std::shared_ptr<CUctx_st> find_context(CUctx_st* ctx) {
    if (!ctx) return nullptr;
    auto& r = registry();
    std::lock_guard lock(r.mutex);
    auto it = r.contexts.find(ctx);
    return it == r.contexts.end() ? nullptr : it->second;
}

// Finds the current context for driver calls and never creates one. The top of the stack can name
// a context that another thread has destroyed, since cuCtxDestroy cleans only its caller's stack;
// the registry lookup turns that case into an error.
CUresult driver_context(std::shared_ptr<CUctx_st>& out) {
    if (!registry().driver_initialised.load()) return CUDA_ERROR_NOT_INITIALIZED;
    auto& stack = context_stack();
    if (stack.empty()) return CUDA_ERROR_INVALID_CONTEXT;
    out = find_context(stack.back());
    return out ? CUDA_SUCCESS : CUDA_ERROR_INVALID_CONTEXT;
}

// Finds the current context for runtime calls. An empty stack is filled with the primary context
// of the thread's device, so the next call takes the first branch. A stack whose top has been
// destroyed is reported as an error and not replaced.
CUresult runtime_context(std::shared_ptr<CUctx_st>& out) {
    auto& stack = context_stack();
    if (!stack.empty()) {
        out = find_context(stack.back());
        return out ? CUDA_SUCCESS : CUDA_ERROR_INVALID_CONTEXT;
    }
    if (device_count() == 0) return CUDA_ERROR_NO_DEVICE;
    // Runtime calls initialise the driver implicitly, so driver calls also work afterwards without
    // cuInit.
    registry().driver_initialised.store(true);
    auto device = device_at(thread_device);
    if (!device) return CUDA_ERROR_INVALID_DEVICE;
    CUctx_st* ctx = primary_context(device);
    stack.push_back(ctx);
    out = find_context(ctx);
    return out ? CUDA_SUCCESS : CUDA_ERROR_INVALID_CONTEXT;
}

// Fills guard with the locks that order work on a stream; they are held until guard goes away.
// Blocking streams share legacy_order and the legacy stream takes it exclusively. So two blocking
// streams can run side by side, while a null-stream operation waits for both and holds back new
// ones.
CUresult lock_stream(const std::shared_ptr<CUctx_st>& ctx, CUstream_st* handle, StreamGuard& guard) {
    if (handle == nullptr || handle == CU_STREAM_LEGACY) {
        guard.exclusive = std::unique_lock(ctx->legacy_order);
        return CUDA_SUCCESS;
    }
    // The per-thread stream needs no mutex of its own, because one host thread makes its calls one
    // after another. It still has to keep out of the way of legacy-stream work.
    if (handle == CU_STREAM_PER_THREAD) {
        guard.shared = std::shared_lock(ctx->legacy_order);
        return CUDA_SUCCESS;
    }
    {
        // The registry lock covers only the lookup. Waiting for a stream's order with it held
        // would stall every other handle lookup. The copy in guard.stream keeps the record and its
        // mutex alive if another thread destroys the stream meanwhile.
        auto& r = registry();
        std::lock_guard lock(r.mutex);
        auto it = r.streams.find(handle);
        if (it == r.streams.end()) return CUDA_ERROR_INVALID_HANDLE;
        guard.stream = it->second;
    }
    // A live stream is still refused when it belongs to a context other than the current one.
    if (guard.stream->context != ctx.get()) return CUDA_ERROR_INVALID_HANDLE;
    // A non-blocking stream skips the shared lock, so it neither waits for legacy-stream work nor
    // delays it. Where both locks are taken, legacy_order comes before the stream's own mutex;
    // keep that order.
    if (!(guard.stream->flags & CU_STREAM_NON_BLOCKING)) guard.shared = std::shared_lock(ctx->legacy_order);
    guard.own = std::unique_lock(guard.stream->order);
    return CUDA_SUCCESS;
}

cudaError_t runtime_result(cudaError_t e);

namespace {
thread_local cudaError_t last_error = cudaSuccess;
}

// Passes the code through so that it can wrap a return statement. Success leaves last_error alone,
// so an earlier error stays until cudaGetLastError clears it.
cudaError_t runtime_result(cudaError_t e) {
    if (e != cudaSuccess) last_error = e;
    return e;
}

}  // namespace vorlance_standin::impl

using namespace vorlance_standin::impl;

namespace vorlance_standin {

// Replaces the whole list. Contexts made earlier hold a shared pointer to their old device and go
// on using it, even where the new list has the same ordinal.
void configure_devices(const std::vector<DeviceConfig>& devices) {
    auto fresh = impl::make_devices(devices);
    auto& r = registry();
    std::lock_guard lock(r.mutex);
    r.devices = std::move(fresh);
    // With no devices left, driver calls report an uninitialised driver until devices are
    // configured again and cuInit or a runtime call sets the flag.
    if (r.devices.empty()) r.driver_initialised.store(false);
}

void configure_device(const DeviceConfig& device) {
    configure_devices({device});
}

void reset_devices() {
    configure_devices({DeviceConfig{}});
}

std::vector<DeviceConfig> device_configs() {
    auto& r = registry();
    std::lock_guard lock(r.mutex);
    std::vector<DeviceConfig> out;
    for (const auto& d : r.devices) out.push_back(d->config);
    return out;
}

// Looks only at the present device list: bytes still held on a device that configure_devices has
// replaced are not counted. An unknown ordinal gives 0.
std::size_t allocated_bytes(int device) {
    auto d = impl::device_at(device);
    return d ? d->used.load() : 0;
}

}  // namespace vorlance_standin

namespace {

// CUDA_SUCCESS is zero, so callers can write the check as an if that declares the result and
// returns it when it is an error.
CUresult check_init() {
    return registry().driver_initialised.load() ? CUDA_SUCCESS : CUDA_ERROR_NOT_INITIALIZED;
}

void fill_properties(cudaDeviceProp& p, const Device& d) {
    // Fields not assigned below read as zero. The clearing also terminates the name, since the
    // copy stops one byte short of the array.
    std::memset(&p, 0, sizeof p);
    const auto& c = d.config;
    std::strncpy(p.name, c.name.c_str(), sizeof p.name - 1);
    p.totalGlobalMem = c.total_memory;
    // The literal values in this function are the same for every device; those taken from c follow
    // its DeviceConfig.
    p.sharedMemPerBlock = 49152;
    p.regsPerBlock = 65536;
    p.warpSize = 32;
    p.memPitch = 2147483647;
    p.maxThreadsPerBlock = c.max_threads_per_block;
    for (int i = 0; i < 3; ++i) {
        p.maxThreadsDim[i] = c.max_threads_dim[static_cast<std::size_t>(i)];
        p.maxGridSize[i] = c.max_grid_size[static_cast<std::size_t>(i)];
        p.maxTexture3D[i] = c.max_texture_3d[static_cast<std::size_t>(i)];
        // Surface limits are taken from the texture limits, here and for one and two dimensions
        // below.
        p.maxSurface3D[i] = c.max_texture_3d[static_cast<std::size_t>(i)];
    }
    p.totalConstMem = 65536;
    p.major = c.major;
    p.minor = c.minor;
    p.textureAlignment = 512;
    p.texturePitchAlignment = 32;
    p.multiProcessorCount = c.multiprocessor_count;
    p.canMapHostMemory = 1;
    p.maxTexture1D = c.max_texture_1d;
    p.maxSurface1D = c.max_texture_1d;
    for (int i = 0; i < 2; ++i) {
        p.maxTexture2D[i] = c.max_texture_2d[static_cast<std::size_t>(i)];
        p.maxSurface2D[i] = c.max_texture_2d[static_cast<std::size_t>(i)];
    }
    p.surfaceAlignment = 512;
    // Derived from the ordinal so that devices differ: device 0 reports bus 1, device 1 reports
    // bus 2.
    p.pciBusID = d.ordinal + 1;
    p.unifiedAddressing = 1;
    p.maxThreadsPerMultiProcessor = 2048;
    p.maxBlocksPerMultiProcessor = c.max_blocks_per_multiprocessor;
}

// A new stream of ctx. The driver's and the runtime's stream creation differ
// only in how they find the context and in their result codes.
CUstream_st* add_stream(CUctx_st* ctx, unsigned int flags) {
    auto s = std::make_shared<CUstream_st>();
    // A plain pointer: the stream does not keep its context alive. The registry entry added below
    // is what owns the stream.
    s->context = ctx;
    s->flags = flags;
    s->id = next_stream_id();
    auto& r = registry();
    std::lock_guard lock(r.mutex);
    r.streams.emplace(s.get(), s);
    return s.get();
}

// Drops the registry's reference without waiting for running work; an operation that holds the
// stream in its StreamGuard keeps the record until it ends. Returns false for a handle that is not
// registered, which includes the null, legacy and per-thread ones and a second destroy.
bool remove_stream(CUstream_st* stream) {
    auto& r = registry();
    std::lock_guard lock(r.mutex);
    return r.streams.erase(stream) != 0;
}

// A question about a stream: `special` answers it for the null, legacy and
// per-thread streams, which are the current context's (and fail without
// one), `live` for a stream the registry holds; any other handle is invalid.
template <class Special, class Live>
CUresult query_stream(CUstream stream, Special special, Live live) {
    // These handles are fixed values and not addresses of records, so they must be sorted out
    // before the registry lookup.
    if (stream == nullptr || stream == CU_STREAM_LEGACY || stream == CU_STREAM_PER_THREAD) {
        std::shared_ptr<CUctx_st> ctx;
        if (CUresult r = driver_context(ctx)) return r;
        special(*ctx, stream);
        return CUDA_SUCCESS;
    }
    auto& r = registry();
    // Stays held while live runs, so that the stream cannot be removed under it. live must
    // therefore be short and must not call anything that takes the registry mutex.
    std::lock_guard lock(r.mutex);
    auto it = r.streams.find(stream);
    if (it == r.streams.end()) return CUDA_ERROR_INVALID_HANDLE;
    live(*it->second);
    return CUDA_SUCCESS;
}

std::shared_ptr<CUevent_st> find_event(cudaEvent_t e) {
    auto& r = registry();
    std::lock_guard lock(r.mutex);
    auto it = r.events.find(e);
    return it == r.events.end() ? nullptr : it->second;
}

}  // namespace

extern "C" {

// ---- Driver: initialisation and devices.

CUresult cuInit(unsigned int Flags) {
    if (Flags != 0) return CUDA_ERROR_INVALID_VALUE;
    if (device_count() == 0) return CUDA_ERROR_NO_DEVICE;
    registry().driver_initialised.store(true);
    return CUDA_SUCCESS;
}

CUresult cuDriverGetVersion(int* driverVersion) {
    if (!driverVersion) return CUDA_ERROR_INVALID_VALUE;
    *driverVersion = CUDA_VERSION;
    return CUDA_SUCCESS;
}

// The device handle is the ordinal itself, which is why the other device functions pass dev
// straight to device_at.
CUresult cuDeviceGet(CUdevice* device, int ordinal) {
    if (CUresult r = check_init()) return r;
    if (!device) return CUDA_ERROR_INVALID_VALUE;
    if (!device_at(ordinal)) return CUDA_ERROR_INVALID_DEVICE;
    *device = ordinal;
    return CUDA_SUCCESS;
}

CUresult cuDeviceGetCount(int* count) {
    if (CUresult r = check_init()) return r;
    if (!count) return CUDA_ERROR_INVALID_VALUE;
    *count = static_cast<int>(device_count());
    return CUDA_SUCCESS;
}

CUresult cuDeviceGetName(char* name, int len, CUdevice dev) {
    if (CUresult r = check_init()) return r;
    if (!name || len <= 0) return CUDA_ERROR_INVALID_VALUE;
    auto d = device_at(dev);
    if (!d) return CUDA_ERROR_INVALID_DEVICE;
    // strncpy leaves out the terminator when the name fills the space, so it is written
    // separately. With len 4, the name "Stand" comes back as "Sta".
    std::strncpy(name, d->config.name.c_str(), static_cast<std::size_t>(len) - 1);
    name[len - 1] = '\0';
    return CUDA_SUCCESS;
}

CUresult cuDeviceTotalMem(size_t* bytes, CUdevice dev) {
    if (CUresult r = check_init()) return r;
    if (!bytes) return CUDA_ERROR_INVALID_VALUE;
    auto d = device_at(dev);
    if (!d) return CUDA_ERROR_INVALID_DEVICE;
    *bytes = d->config.total_memory;
    return CUDA_SUCCESS;
}

// ---- Driver: contexts.

CUresult cuCtxCreate(CUcontext* pctx, CUctxCreateParams* ctxCreateParams, unsigned int /*flags*/, CUdevice dev) {
    if (CUresult r = check_init()) return r;
    if (!pctx) return CUDA_ERROR_INVALID_VALUE;
    // A null parameter block is accepted, as is one that asks for neither execution affinity nor
    // CIG sharing.
    if (ctxCreateParams && (ctxCreateParams->numExecAffinityParams != 0 || ctxCreateParams->cigParams))
        return CUDA_ERROR_NOT_SUPPORTED;
    auto device = device_at(dev);
    if (!device) return CUDA_ERROR_INVALID_DEVICE;
    CUctx_st* ctx = make_context(device, false);
    // The new context becomes current on top of the caller's previous one, which returns when this
    // one is popped or destroyed.
    context_stack().push_back(ctx);
    *pctx = ctx;
    return CUDA_SUCCESS;
}

CUresult cuCtxDestroy(CUcontext ctx) {
    if (CUresult r = check_init()) return r;
    auto live = find_context(ctx);
    // A primary context is refused because its device keeps a raw pointer to it, which
    // primary_context would go on handing out.
    if (!live || live->primary) return CUDA_ERROR_INVALID_CONTEXT;
    // Runs while the context is still registered. The reference in live keeps the record valid
    // until this function returns, also after the registry entry is erased.
    release_context_objects(ctx);
    {
        auto& r = registry();
        std::lock_guard lock(r.mutex);
        r.contexts.erase(ctx);
    }
    auto& stack = context_stack();
    // A context can be pushed more than once, so all its entries go: destroying A turns [A, B, A]
    // into [B].
    stack.erase(std::remove(stack.begin(), stack.end(), ctx), stack.end());
    return CUDA_SUCCESS;
}

CUresult cuCtxPushCurrent(CUcontext ctx) {
    if (CUresult r = check_init()) return r;
    if (!find_context(ctx)) return CUDA_ERROR_INVALID_CONTEXT;
    context_stack().push_back(ctx);
    return CUDA_SUCCESS;
}

CUresult cuCtxPopCurrent(CUcontext* pctx) {
    if (CUresult r = check_init()) return r;
    auto& stack = context_stack();
    if (stack.empty()) return CUDA_ERROR_INVALID_CONTEXT;
    // The popped handle is returned without a registry lookup, so a context destroyed by another
    // thread can still be taken off the stack.
    CUctx_st* top = stack.back();
    stack.pop_back();
    if (pctx) *pctx = top;
    return CUDA_SUCCESS;
}

CUresult cuCtxGetCurrent(CUcontext* pctx) {
    if (CUresult r = check_init()) return r;
    if (!pctx) return CUDA_ERROR_INVALID_VALUE;
    auto& stack = context_stack();
    *pctx = stack.empty() ? nullptr : stack.back();
    return CUDA_SUCCESS;
}

CUresult cuCtxSetCurrent(CUcontext ctx) {
    if (CUresult r = check_init()) return r;
    auto& stack = context_stack();
    // Null removes only the top entry, so with [A, B] context A becomes current. On an empty stack
    // it succeeds and does nothing.
    if (!ctx) {
        if (!stack.empty()) stack.pop_back();
        return CUDA_SUCCESS;
    }
    if (!find_context(ctx)) return CUDA_ERROR_INVALID_CONTEXT;
    make_current(ctx);
    return CUDA_SUCCESS;
}

CUresult cuCtxGetDevice(CUdevice* device) {
    if (!device) return CUDA_ERROR_INVALID_VALUE;
    std::shared_ptr<CUctx_st> ctx;
    if (CUresult r = driver_context(ctx)) return r;
    *device = ctx->device->ordinal;
    return CUDA_SUCCESS;
}

CUresult cuCtxSynchronize(void) {
    std::shared_ptr<CUctx_st> ctx;
    // Work the calling thread started had finished when its call returned, so what remains is to
    // check for a live current context.
    return driver_context(ctx);
}

// ---- Driver: streams.

CUresult cuStreamCreate(CUstream* phStream, unsigned int Flags) {
    if (!phStream) return CUDA_ERROR_INVALID_VALUE;
    // Any bit other than the non-blocking one is refused; lock_stream later reads that bit to
    // decide whether the stream orders itself against the legacy stream.
    if (Flags & ~static_cast<unsigned int>(CU_STREAM_NON_BLOCKING)) return CUDA_ERROR_INVALID_VALUE;
    std::shared_ptr<CUctx_st> ctx;
    if (CUresult r = driver_context(ctx)) return r;
    *phStream = add_stream(ctx.get(), Flags);
    return CUDA_SUCCESS;
}

CUresult cuStreamDestroy(CUstream hStream) {
    if (CUresult r = check_init()) return r;
    return remove_stream(hStream) ? CUDA_SUCCESS : CUDA_ERROR_INVALID_HANDLE;
}

CUresult cuStreamGetCtx(CUstream hStream, CUcontext* pctx) {
    if (CUresult r = check_init()) return r;
    if (!pctx) return CUDA_ERROR_INVALID_VALUE;
    return query_stream(
        hStream, [&](CUctx_st& ctx, CUstream) { *pctx = &ctx; }, [&](const CUstream_st& s) { *pctx = s.context; });
}

CUresult cuStreamGetId(CUstream hStream, unsigned long long* streamId) {
    if (CUresult r = check_init()) return r;
    if (!streamId) return CUDA_ERROR_INVALID_VALUE;
    // The null and legacy handles name the same stream and report the same id; the per-thread
    // handle has its own.
    return query_stream(
        hStream,
        [&](CUctx_st& ctx, CUstream special) {
            *streamId = special == CU_STREAM_PER_THREAD ? ctx.per_thread_stream_id : ctx.legacy_stream_id;
        },
        [&](const CUstream_st& s) { *streamId = s.id; });
}

CUresult cuStreamSynchronize(CUstream hStream) {
    std::shared_ptr<CUctx_st> ctx;
    if (CUresult r = driver_context(ctx)) return r;
    // Getting the stream's locks is the wait: it ends when operations of other threads that hold
    // them are done. The guard drops them again on return.
    StreamGuard guard;
    return lock_stream(ctx, hStream, guard);
}

// ---- Runtime: errors and versions.

cudaError_t cudaGetLastError(void) {
    cudaError_t e = last_error;
    last_error = cudaSuccess;
    return e;
}

cudaError_t cudaPeekAtLastError(void) {
    return last_error;
}

cudaError_t cudaDriverGetVersion(int* driverVersion) {
    if (!driverVersion) return runtime_result(cudaErrorInvalidValue);
    *driverVersion = CUDA_VERSION;
    return cudaSuccess;
}

cudaError_t cudaRuntimeGetVersion(int* runtimeVersion) {
    if (!runtimeVersion) return runtime_result(cudaErrorInvalidValue);
    *runtimeVersion = CUDART_VERSION;
    return cudaSuccess;
}

// ---- Runtime: devices.

cudaError_t cudaGetDeviceCount(int* count) {
    if (!count) return runtime_result(cudaErrorInvalidValue);
    // The count is written before the no-device check, so a caller that ignores the error still
    // reads 0.
    const std::size_t n = device_count();
    *count = static_cast<int>(n);
    if (n == 0) return runtime_result(cudaErrorNoDevice);
    registry().driver_initialised.store(true);
    return cudaSuccess;
}

cudaError_t cudaGetDeviceProperties(struct cudaDeviceProp* prop, int device) {
    if (!prop) return runtime_result(cudaErrorInvalidValue);
    if (device_count() == 0) return runtime_result(cudaErrorNoDevice);
    auto d = device_at(device);
    if (!d) return runtime_result(cudaErrorInvalidDevice);
    // Asking for properties initialises the driver but makes no context current.
    registry().driver_initialised.store(true);
    fill_properties(*prop, *d);
    return cudaSuccess;
}

cudaError_t cudaSetDevice(int device) {
    if (device_count() == 0) return runtime_result(cudaErrorNoDevice);
    auto d = device_at(device);
    if (!d) return runtime_result(cudaErrorInvalidDevice);
    registry().driver_initialised.store(true);
    // Remembered for later, when the stack may have become empty and runtime_context has to pick a
    // device. The primary context replaces the thread's current one instead of being pushed on top
    // of it.
    thread_device = device;
    make_current(primary_context(d));
    return cudaSuccess;
}

cudaError_t cudaGetDevice(int* device) {
    if (!device) return runtime_result(cudaErrorInvalidValue);
    auto& stack = context_stack();
    // The current context decides, since driver calls may have made one current on a device other
    // than thread_device. With an empty stack the remembered ordinal is returned and no context is
    // created.
    if (!stack.empty()) {
        auto ctx = find_context(stack.back());
        if (!ctx) return runtime_result(cudaErrorDeviceUninitialized);
        *device = ctx->device->ordinal;
        return cudaSuccess;
    }
    if (device_count() == 0) return runtime_result(cudaErrorNoDevice);
    *device = thread_device;
    return cudaSuccess;
}

cudaError_t cudaDeviceSynchronize(void) {
    std::shared_ptr<CUctx_st> ctx;
    return runtime_result(to_runtime(runtime_context(ctx)));
}

cudaError_t cudaMemGetInfo(size_t* free, size_t* total) {
    std::shared_ptr<CUctx_st> ctx;
    // This comes before the pointer check, so even a call with null pointers can create the
    // primary context and make it current.
    if (CUresult r = runtime_context(ctx)) return runtime_result(to_runtime(r));
    if (!free || !total) return runtime_result(cudaErrorInvalidValue);
    *free = ctx->device->free_bytes();
    *total = ctx->device->config.total_memory;
    return cudaSuccess;
}

CUresult cuMemGetInfo(size_t* free, size_t* total) {
    std::shared_ptr<CUctx_st> ctx;
    if (CUresult r = driver_context(ctx)) return r;
    if (!free || !total) return CUDA_ERROR_INVALID_VALUE;
    *free = ctx->device->free_bytes();
    *total = ctx->device->config.total_memory;
    return CUDA_SUCCESS;
}

// ---- Runtime: streams and events.

cudaError_t cudaStreamCreateWithFlags(cudaStream_t* pStream, unsigned int flags) {
    if (!pStream) return runtime_result(cudaErrorInvalidValue);
    // The flags are stored unchanged. cudaStreamNonBlocking has the same value as
    // CU_STREAM_NON_BLOCKING, which is the bit lock_stream tests.
    if (flags & ~static_cast<unsigned int>(cudaStreamNonBlocking)) return runtime_result(cudaErrorInvalidValue);
    std::shared_ptr<CUctx_st> ctx;
    if (CUresult r = runtime_context(ctx)) return runtime_result(to_runtime(r));
    *pStream = add_stream(ctx.get(), flags);
    return cudaSuccess;
}

cudaError_t cudaStreamCreate(cudaStream_t* pStream) {
    return cudaStreamCreateWithFlags(pStream, cudaStreamDefault);
}

cudaError_t cudaStreamDestroy(cudaStream_t stream) {
    return remove_stream(stream) ? cudaSuccess : runtime_result(cudaErrorInvalidResourceHandle);
}

cudaError_t cudaStreamSynchronize(cudaStream_t stream) {
    std::shared_ptr<CUctx_st> ctx;
    if (CUresult r = runtime_context(ctx)) return runtime_result(to_runtime(r));
    StreamGuard guard;
    return runtime_result(to_runtime(lock_stream(ctx, stream, guard)));
}

cudaError_t cudaStreamQuery(cudaStream_t stream) {
    // Waits for other threads' operations on the stream instead of reporting them as unfinished.
    return cudaStreamSynchronize(stream);
}

cudaError_t cudaStreamWaitEvent(cudaStream_t stream, cudaEvent_t event, unsigned int flags) {
    if (flags != 0) return runtime_result(cudaErrorInvalidValue);
    std::shared_ptr<CUctx_st> ctx;
    if (CUresult r = runtime_context(ctx)) return runtime_result(to_runtime(r));
    // The event only has to exist, and it may belong to another context than the stream, unlike in
    // cudaEventRecord.
    if (!find_event(event)) return runtime_result(cudaErrorInvalidResourceHandle);
    StreamGuard guard;
    return runtime_result(to_runtime(lock_stream(ctx, stream, guard)));
}

cudaError_t cudaEventCreateWithFlags(cudaEvent_t* event, unsigned int flags) {
    if (!event) return runtime_result(cudaErrorInvalidValue);
    // Other flags, such as cudaEventInterprocess, are refused.
    if (flags & ~static_cast<unsigned int>(cudaEventBlockingSync | cudaEventDisableTiming))
        return runtime_result(cudaErrorInvalidValue);
    std::shared_ptr<CUctx_st> ctx;
    if (CUresult r = runtime_context(ctx)) return runtime_result(to_runtime(r));
    auto e = std::make_shared<CUevent_st>();
    // Kept to be compared with the current context when the event is recorded; it does not keep
    // the context alive.
    e->context = ctx.get();
    e->flags = flags;
    auto& r = registry();
    std::lock_guard lock(r.mutex);
    r.events.emplace(e.get(), e);
    *event = e.get();
    return cudaSuccess;
}

cudaError_t cudaEventCreate(cudaEvent_t* event) {
    return cudaEventCreateWithFlags(event, cudaEventDefault);
}

// Work is finished when its call returns, so recording an event only has to
// wait for operations that other threads are running on the same stream.
cudaError_t cudaEventRecord(cudaEvent_t event, cudaStream_t stream) {
    std::shared_ptr<CUctx_st> ctx;
    if (CUresult r = runtime_context(ctx)) return runtime_result(to_runtime(r));
    auto e = find_event(event);
    if (!e || e->context != ctx.get()) return runtime_result(cudaErrorInvalidResourceHandle);
    StreamGuard guard;
    return runtime_result(to_runtime(lock_stream(ctx, stream, guard)));
}

cudaError_t cudaEventQuery(cudaEvent_t event) {
    // No recorded state is consulted: an event that exists counts as complete, also one that was
    // never recorded.
    return find_event(event) ? cudaSuccess : runtime_result(cudaErrorInvalidResourceHandle);
}

cudaError_t cudaEventSynchronize(cudaEvent_t event) {
    return cudaEventQuery(event);
}

cudaError_t cudaEventDestroy(cudaEvent_t event) {
    auto& r = registry();
    std::lock_guard lock(r.mutex);
    return r.events.erase(event) ? cudaSuccess : runtime_result(cudaErrorInvalidResourceHandle);
}

}  // extern "C"
