// Devices, contexts and their per-thread stacks, streams, events and the error
// texts of the stand-in.
#include <cstring>
#include <set>
#include <thread>

#include "support.h"

using namespace standin_test;

TEST(StandinDevices, ConfiguredDevicesReportTheirProperties) {
    NewProcessStateAfterwards restore;
    vorlance_standin::DeviceConfig a;
    a.name = "first";
    a.multiprocessor_count = 20;
    a.major = 3;
    a.minor = 5;
    a.max_threads_per_block = 512;
    a.max_threads_dim = {512, 256, 32};
    a.max_blocks_per_multiprocessor = 8;
    a.max_texture_1d = 4096;
    a.max_texture_2d = {8192, 4096};
    a.max_texture_3d = {256, 128, 64};
    a.total_memory = 64 << 20;
    vorlance_standin::DeviceConfig b;
    b.name = "second";
    b.multiprocessor_count = 28;
    vorlance_standin::configure_devices({a, b});

    int count = 0;
    ASSERT_RT(cudaGetDeviceCount(&count));
    ASSERT_EQ(2, count);
    cudaDeviceProp p;
    ASSERT_RT(cudaGetDeviceProperties(&p, 0));
    EXPECT_STREQ("first", p.name);
    EXPECT_EQ(20, p.multiProcessorCount);
    EXPECT_EQ(3, p.major);
    EXPECT_EQ(5, p.minor);
    EXPECT_EQ(512, p.maxThreadsPerBlock);
    EXPECT_EQ(512, p.maxThreadsDim[0]);
    EXPECT_EQ(256, p.maxThreadsDim[1]);
    EXPECT_EQ(32, p.maxThreadsDim[2]);
    EXPECT_EQ(8, p.maxBlocksPerMultiProcessor);
    EXPECT_EQ(4096, p.maxTexture1D);
    EXPECT_EQ(8192, p.maxTexture2D[0]);
    EXPECT_EQ(4096, p.maxTexture2D[1]);
    EXPECT_EQ(256, p.maxTexture3D[0]);
    EXPECT_EQ(128, p.maxTexture3D[1]);
    EXPECT_EQ(64, p.maxTexture3D[2]);
    EXPECT_EQ(std::size_t{64} << 20, p.totalGlobalMem);
    ASSERT_RT(cudaGetDeviceProperties(&p, 1));
    EXPECT_STREQ("second", p.name);
    EXPECT_EQ(28, p.multiProcessorCount);
    EXPECT_EQ(cudaErrorInvalidDevice, cudaGetDeviceProperties(&p, 2));

    // The memory query answers for the device of the current context.
    ASSERT_CU(cuInit(0));
    CUcontext ctx;
    ASSERT_CU(cuCtxCreate(&ctx, nullptr, 1, 1));
    size_t free = 0, total = 0;
    ASSERT_RT(cudaMemGetInfo(&free, &total));
    EXPECT_EQ(b.total_memory, total);
    CUdevice device = -1;
    ASSERT_CU(cuCtxGetDevice(&device));
    EXPECT_EQ(1, device);
    ASSERT_CU(cuCtxDestroy(ctx));
}

TEST(StandinDevices, NoDeviceMachine) {
    // A context left current would serve the runtime calls below.
    start_as_new_process();
    NewProcessStateAfterwards restore;
    vorlance_standin::configure_devices({});
    int count = 7;
    EXPECT_EQ(cudaErrorNoDevice, cudaGetDeviceCount(&count));
    EXPECT_EQ(0, count);
    EXPECT_EQ(CUDA_ERROR_NO_DEVICE, cuInit(0));
    void* p = nullptr;
    EXPECT_EQ(cudaErrorNoDevice, cudaMalloc(&p, 16));
    EXPECT_EQ(cudaErrorNoDevice, cudaGetLastError());
    EXPECT_EQ(cudaSuccess, cudaGetLastError());
}

TEST(StandinDevices, DriverCallsNeedInitialisation) {
    start_as_new_process();
    CUcontext ctx = nullptr;
    EXPECT_EQ(CUDA_ERROR_NOT_INITIALIZED, cuCtxCreate(&ctx, nullptr, 0, 0));
    EXPECT_EQ(CUDA_ERROR_NOT_INITIALIZED, cuCtxGetCurrent(&ctx));
    // Any runtime call initialises the driver, as in the toolkit.
    int count = 0;
    ASSERT_RT(cudaGetDeviceCount(&count));
    EXPECT_CU(cuCtxGetCurrent(&ctx));
    EXPECT_EQ(nullptr, ctx);
}

TEST(StandinContexts, PerThreadStack) {
    start_as_new_process();
    ASSERT_CU(cuInit(0));
    CUcontext a = nullptr, b = nullptr, current = nullptr;
    ASSERT_CU(cuCtxCreate(&a, nullptr, 0, 0));  // made current
    ASSERT_CU(cuCtxGetCurrent(&current));
    EXPECT_EQ(a, current);
    ASSERT_CU(cuCtxCreate(&b, nullptr, 0, 0));
    ASSERT_CU(cuCtxGetCurrent(&current));
    EXPECT_EQ(b, current);
    ASSERT_CU(cuCtxPushCurrent(a));
    ASSERT_CU(cuCtxGetCurrent(&current));
    EXPECT_EQ(a, current);

    // Another thread starts with an empty stack and keeps its own.
    std::thread([&] {
        CUcontext seen = a;
        EXPECT_CU(cuCtxGetCurrent(&seen));
        EXPECT_EQ(nullptr, seen);
        EXPECT_EQ(CUDA_ERROR_INVALID_CONTEXT, cuCtxPopCurrent(&seen));
        EXPECT_CU(cuCtxPushCurrent(b));
        EXPECT_CU(cuCtxGetCurrent(&seen));
        EXPECT_EQ(b, seen);
        EXPECT_CU(cuCtxPopCurrent(&seen));
        EXPECT_EQ(b, seen);
    }).join();

    ASSERT_CU(cuCtxPopCurrent(&current));
    EXPECT_EQ(a, current);
    ASSERT_CU(cuCtxPopCurrent(&current));
    EXPECT_EQ(b, current);
    ASSERT_CU(cuCtxGetCurrent(&current));
    EXPECT_EQ(a, current);

    // Destroying a context takes it off this thread's stack; its handle is dead.
    ASSERT_CU(cuCtxDestroy(a));
    ASSERT_CU(cuCtxGetCurrent(&current));
    EXPECT_EQ(nullptr, current);
    EXPECT_EQ(CUDA_ERROR_INVALID_CONTEXT, cuCtxPushCurrent(a));
    EXPECT_EQ(CUDA_ERROR_INVALID_CONTEXT, cuCtxDestroy(a));
    EXPECT_EQ(CUDA_ERROR_INVALID_CONTEXT, cuCtxPushCurrent(nullptr));
    ASSERT_CU(cuCtxDestroy(b));
}

namespace {

// What a thread-local object saw of the context stack in its destructor.
struct TeardownCalls {
    CUresult push = CUDA_ERROR_UNKNOWN, get = CUDA_ERROR_UNKNOWN, pop = CUDA_ERROR_UNKNOWN;
    CUcontext current = nullptr, popped = nullptr;
};

struct TeardownProbe {
    CUcontext context = nullptr;
    TeardownCalls* calls = nullptr;
    ~TeardownProbe() {
        if (!calls) return;
        calls->push = cuCtxPushCurrent(context);
        calls->get = cuCtxGetCurrent(&calls->current);
        calls->pop = cuCtxPopCurrent(&calls->popped);
    }
};

}  // namespace

// A thread-local object made before a thread's first driver call is destroyed
// after the stand-in's own per-thread state, as every static object is on the
// thread that ends the process (a device cache destroyed at exit pushes its
// contexts there). The stack still works there. The thread ends with a context
// current, so a stack destroyed with its entry would be freed twice here.
TEST(StandinContexts, StackUsableAfterThreadLocalTeardown) {
    ASSERT_CU(cuInit(0));
    CUcontext context = nullptr, popped = nullptr;
    ASSERT_CU(cuCtxCreate(&context, nullptr, 0, 0));
    ASSERT_CU(cuCtxPopCurrent(&popped));

    TeardownCalls calls;
    std::thread([&] {
        thread_local TeardownProbe probe;
        probe.context = context;
        probe.calls = &calls;
        EXPECT_CU(cuCtxPushCurrent(context));
    }).join();

    EXPECT_EQ(CUDA_SUCCESS, calls.push);
    EXPECT_EQ(CUDA_SUCCESS, calls.get);
    EXPECT_EQ(context, calls.current);
    EXPECT_EQ(CUDA_SUCCESS, calls.pop);
    EXPECT_EQ(context, calls.popped);
    ASSERT_CU(cuCtxDestroy(context));
}

TEST(StandinContexts, RuntimeUsesCurrentContextElsePrimary) {
    start_as_new_process();
    NewProcessStateAfterwards restore;  // the primary context stays current
    vorlance_standin::DeviceConfig small;
    small.total_memory = 1 << 20;
    vorlance_standin::DeviceConfig large;
    large.total_memory = 8 << 20;
    vorlance_standin::configure_devices({small, large});
    size_t free = 0, total = 0;
    // No context: the runtime takes the primary context of device 0 and makes it current.
    ASSERT_RT(cudaMemGetInfo(&free, &total));
    EXPECT_EQ(small.total_memory, total);
    CUcontext primary = nullptr;
    ASSERT_CU(cuCtxGetCurrent(&primary));
    EXPECT_NE(nullptr, primary);
    EXPECT_EQ(CUDA_ERROR_INVALID_CONTEXT, cuCtxDestroy(primary));

    CUcontext ctx = nullptr;
    ASSERT_CU(cuCtxCreate(&ctx, nullptr, 0, 1));
    ASSERT_RT(cudaMemGetInfo(&free, &total));
    EXPECT_EQ(large.total_memory, total);
    int device = -1;
    ASSERT_RT(cudaGetDevice(&device));
    EXPECT_EQ(1, device);
    ASSERT_CU(cuCtxDestroy(ctx));
    ASSERT_RT(cudaMemGetInfo(&free, &total));
    EXPECT_EQ(small.total_memory, total);
}

TEST(StandinStreams, StreamsRememberTheirContext) {
    ASSERT_CU(cuInit(0));
    CUcontext a = nullptr, b = nullptr;
    ASSERT_CU(cuCtxCreate(&a, nullptr, 0, 0));
    cudaStream_t in_a = nullptr, in_a_nonblocking = nullptr;
    ASSERT_RT(cudaStreamCreate(&in_a));
    ASSERT_RT(cudaStreamCreateWithFlags(&in_a_nonblocking, cudaStreamNonBlocking));
    ASSERT_CU(cuCtxCreate(&b, nullptr, 0, 0));
    CUstream in_b = nullptr;
    ASSERT_CU(cuStreamCreate(&in_b, CU_STREAM_DEFAULT));

    // Asked from any context (or none), a stream answers the context it was made in.
    CUcontext owner = nullptr;
    ASSERT_CU(cuStreamGetCtx(in_a, &owner));
    EXPECT_EQ(a, owner);
    ASSERT_CU(cuStreamGetCtx(in_a_nonblocking, &owner));
    EXPECT_EQ(a, owner);
    std::thread([&] {
        CUcontext seen = nullptr;
        EXPECT_CU(cuStreamGetCtx(in_b, &seen));
        EXPECT_EQ(b, seen);
        // The null stream is the current context's, and there is none here.
        EXPECT_EQ(CUDA_ERROR_INVALID_CONTEXT, cuStreamGetCtx(nullptr, &seen));
    }).join();
    ASSERT_CU(cuStreamGetCtx(nullptr, &owner));
    EXPECT_EQ(b, owner);

    // Work on a stream of another context is refused, as on hardware.
    void* p = nullptr;
    ASSERT_RT(cudaMalloc(&p, 64));
    EXPECT_EQ(cudaErrorInvalidResourceHandle, cudaMemsetAsync(p, 0, 64, in_a));
    EXPECT_RT(cudaMemsetAsync(p, 0, 64, in_b));
    ASSERT_RT(cudaFree(p));

    EXPECT_EQ(CUDA_ERROR_INVALID_VALUE, cuStreamCreate(&in_b, 0x4));
    ASSERT_CU(cuStreamDestroy(in_b));
    EXPECT_EQ(CUDA_ERROR_INVALID_HANDLE, cuStreamDestroy(in_b));
    EXPECT_EQ(CUDA_ERROR_INVALID_HANDLE, cuStreamGetCtx(in_b, &owner));
    ASSERT_CU(cuCtxDestroy(b));
    // A destroyed context takes its streams with it.
    ASSERT_CU(cuCtxDestroy(a));
    EXPECT_EQ(CUDA_ERROR_INVALID_HANDLE, cuStreamGetCtx(in_a, &owner));
    EXPECT_EQ(cudaErrorInvalidResourceHandle, cudaStreamDestroy(in_a_nonblocking));
}

// Every stream has an id of its own for the life of the process, so one made
// at the address of a destroyed one (as the allocator mostly hands it out
// again) is told apart.
TEST(StandinStreams, AStreamAtAnOldAddressHasANewId) {
    ASSERT_CU(cuInit(0));
    CUcontext a = nullptr;
    ASSERT_CU(cuCtxCreate(&a, nullptr, 0, 0));
    std::set<unsigned long long> ids;
    CUstream previous = nullptr;
    for (int i = 0; i < 20; ++i) {
        CUstream stream = nullptr;
        ASSERT_CU(cuStreamCreate(&stream, CU_STREAM_DEFAULT));
        unsigned long long id = 0;
        ASSERT_CU(cuStreamGetId(stream, &id));
        unsigned long long again = 0;
        ASSERT_CU(cuStreamGetId(stream, &again));
        EXPECT_EQ(id, again);
        EXPECT_TRUE(ids.insert(id).second) << "stream " << i;
        previous = stream;
        ASSERT_CU(cuStreamDestroy(stream));
    }
    unsigned long long id = 0;
    EXPECT_EQ(CUDA_ERROR_INVALID_HANDLE, cuStreamGetId(previous, &id));
    EXPECT_EQ(CUDA_ERROR_INVALID_VALUE, cuStreamGetId(nullptr, nullptr));

    // The special streams are the current context's, each with an id of its own.
    unsigned long long legacy = 0, null_stream = 0, per_thread = 0;
    ASSERT_CU(cuStreamGetId(CU_STREAM_LEGACY, &legacy));
    ASSERT_CU(cuStreamGetId(nullptr, &null_stream));
    ASSERT_CU(cuStreamGetId(CU_STREAM_PER_THREAD, &per_thread));
    EXPECT_EQ(legacy, null_stream);
    EXPECT_NE(legacy, per_thread);
    EXPECT_EQ(ids.count(legacy) + ids.count(per_thread), 0u);
    std::thread([&] {
        unsigned long long seen = 0;
        EXPECT_EQ(CUDA_ERROR_INVALID_CONTEXT, cuStreamGetId(nullptr, &seen));
    }).join();
    ASSERT_CU(cuCtxDestroy(a));
}

TEST(StandinStreams, EventsCompleteWhenRecorded) {
    ScopedContext ctx;
    cudaStream_t s = nullptr;
    ASSERT_RT(cudaStreamCreate(&s));
    cudaEvent_t e = nullptr;
    ASSERT_RT(cudaEventCreate(&e));
    std::vector<int> host(256, 7), back(256, 0);
    void* d = nullptr;
    ASSERT_RT(cudaMalloc(&d, 1024));
    ASSERT_RT(cudaMemcpyAsync(d, host.data(), 1024, cudaMemcpyHostToDevice, s));
    ASSERT_RT(cudaEventRecord(e, s));
    ASSERT_RT(cudaEventSynchronize(e));
    EXPECT_RT(cudaEventQuery(e));
    ASSERT_RT(cudaMemcpyAsync(back.data(), d, 1024, cudaMemcpyDeviceToHost, nullptr));
    EXPECT_EQ(host, back);
    // The backend's wait: an event recorded on the default stream after a launch.
    ASSERT_RT(cudaEventRecord(e, nullptr));
    ASSERT_RT(cudaEventSynchronize(e));
    ASSERT_RT(cudaStreamWaitEvent(s, e, 0));
    ASSERT_RT(cudaStreamSynchronize(s));
    ASSERT_RT(cudaEventDestroy(e));
    EXPECT_EQ(cudaErrorInvalidResourceHandle, cudaEventRecord(e, s));
    EXPECT_EQ(cudaErrorInvalidResourceHandle, cudaEventDestroy(e));
    EXPECT_EQ(cudaErrorInvalidValue, cudaEventCreateWithFlags(&e, 0x80));
    ASSERT_RT(cudaFree(d));
    ASSERT_RT(cudaStreamDestroy(s));
}

TEST(StandinErrors, NamesAndTextsOfEveryReturnedCode) {
    struct Row {
        CUresult code;
        const char* name;
        const char* text;
    };
    const Row rows[] = {
        {CUDA_SUCCESS, "CUDA_SUCCESS", "no error"},
        {CUDA_ERROR_INVALID_VALUE, "CUDA_ERROR_INVALID_VALUE", "invalid argument"},
        {CUDA_ERROR_OUT_OF_MEMORY, "CUDA_ERROR_OUT_OF_MEMORY", "out of memory"},
        {CUDA_ERROR_NOT_INITIALIZED, "CUDA_ERROR_NOT_INITIALIZED", "initialization error"},
        {CUDA_ERROR_NO_DEVICE, "CUDA_ERROR_NO_DEVICE", "no CUDA-capable device is detected"},
        {CUDA_ERROR_INVALID_DEVICE, "CUDA_ERROR_INVALID_DEVICE", "invalid device ordinal"},
        {CUDA_ERROR_INVALID_IMAGE, "CUDA_ERROR_INVALID_IMAGE", "device kernel image is invalid"},
        {CUDA_ERROR_INVALID_CONTEXT, "CUDA_ERROR_INVALID_CONTEXT", "invalid device context"},
        {CUDA_ERROR_FILE_NOT_FOUND, "CUDA_ERROR_FILE_NOT_FOUND", "file not found"},
        {CUDA_ERROR_SHARED_OBJECT_INIT_FAILED, "CUDA_ERROR_SHARED_OBJECT_INIT_FAILED",
         "shared object initialization failed"},
        {CUDA_ERROR_INVALID_HANDLE, "CUDA_ERROR_INVALID_HANDLE", "invalid resource handle"},
        {CUDA_ERROR_NOT_FOUND, "CUDA_ERROR_NOT_FOUND", "named symbol not found"},
        {CUDA_ERROR_ILLEGAL_ADDRESS, "CUDA_ERROR_ILLEGAL_ADDRESS", "an illegal memory access was encountered"},
        {CUDA_ERROR_NOT_SUPPORTED, "CUDA_ERROR_NOT_SUPPORTED", "operation not supported"},
    };
    for (const Row& r : rows) {
        const char* name = nullptr;
        const char* text = nullptr;
        ASSERT_CU(cuGetErrorName(r.code, &name));
        ASSERT_CU(cuGetErrorString(r.code, &text));
        EXPECT_STREQ(r.name, name);
        EXPECT_STREQ(r.text, text);
        // The runtime's names and texts of the same numbers.
        const auto rt = static_cast<cudaError_t>(r.code);
        EXPECT_STREQ(r.text, cudaGetErrorString(rt));
        EXPECT_NE(std::string("unrecognized error code"), cudaGetErrorName(rt)) << r.name;
    }
    EXPECT_STREQ("cudaErrorMemoryAllocation", cudaGetErrorName(cudaErrorMemoryAllocation));
    EXPECT_STREQ("cudaErrorInvalidResourceHandle", cudaGetErrorName(cudaErrorInvalidResourceHandle));
    EXPECT_STREQ("cudaErrorInvalidPitchValue", cudaGetErrorName(cudaErrorInvalidPitchValue));
    EXPECT_STREQ("unrecognized error code", cudaGetErrorName(static_cast<cudaError_t>(12345)));
    const char* none = "x";
    EXPECT_EQ(CUDA_ERROR_INVALID_VALUE, cuGetErrorName(static_cast<CUresult>(12345), &none));
    EXPECT_EQ(nullptr, none);
}
