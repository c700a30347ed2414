/* Driver interface of the CUDA stand-in: a CPU implementation of the subset
 * of the CUDA driver API that the system uses, with the toolkit's names,
 * signatures (those of toolkit 13.0) and result codes.
 *
 * Contexts: every host thread has its own stack of current contexts.
 * cuCtxCreate makes the new context current on the calling thread (it is
 * pushed), as on real hardware; cuCtxPushCurrent/cuCtxPopCurrent push and pop;
 * cuCtxDestroy removes a destroyed context from the calling thread's stack and
 * releases every stream, module and allocation made in it.
 *
 * Modules: a module file is a shared library built from kernel source by
 * vorlance_add_cuda_standin_module() (StandinModule.cmake). cuModuleLoad
 * refuses anything else, such as a real fatbin, with CUDA_ERROR_INVALID_IMAGE,
 * before any code of the file runs.
 *
 * Launches run the whole grid on a pool of host threads and return when it
 * has finished. A kernel that writes through a surface object outside its
 * array (trap mode) makes the launch return CUDA_ERROR_ILLEGAL_ADDRESS. */
#ifndef VRLN_STANDIN_CUDA_H
#define VRLN_STANDIN_CUDA_H

#include <stddef.h>

/* Toolkit version this interface follows (13.0). */
#define CUDA_VERSION 13000

#ifdef __cplusplus
extern "C" {
#endif

typedef enum cudaError_enum {
    CUDA_SUCCESS = 0,
    CUDA_ERROR_INVALID_VALUE = 1,
    CUDA_ERROR_OUT_OF_MEMORY = 2,
    CUDA_ERROR_NOT_INITIALIZED = 3,
    CUDA_ERROR_DEINITIALIZED = 4,
    CUDA_ERROR_NO_DEVICE = 100,
    CUDA_ERROR_INVALID_DEVICE = 101,
    CUDA_ERROR_INVALID_IMAGE = 200,
    CUDA_ERROR_INVALID_CONTEXT = 201,
    CUDA_ERROR_NO_BINARY_FOR_GPU = 209,
    CUDA_ERROR_INVALID_SOURCE = 300,
    CUDA_ERROR_FILE_NOT_FOUND = 301,
    CUDA_ERROR_SHARED_OBJECT_INIT_FAILED = 303,
    CUDA_ERROR_INVALID_HANDLE = 400,
    CUDA_ERROR_NOT_FOUND = 500,
    CUDA_ERROR_NOT_READY = 600,
    CUDA_ERROR_ILLEGAL_ADDRESS = 700,
    CUDA_ERROR_LAUNCH_OUT_OF_RESOURCES = 701,
    CUDA_ERROR_CONTEXT_IS_DESTROYED = 709,
    CUDA_ERROR_LAUNCH_FAILED = 719,
    CUDA_ERROR_NOT_PERMITTED = 800,
    CUDA_ERROR_NOT_SUPPORTED = 801,
    CUDA_ERROR_UNKNOWN = 999
} CUresult;

typedef int CUdevice;
typedef unsigned long long CUdeviceptr;
typedef struct CUctx_st* CUcontext;
typedef struct CUmod_st* CUmodule;
typedef struct CUfunc_st* CUfunction;
typedef struct CUstream_st* CUstream;
typedef struct CUevent_st* CUevent;
typedef struct CUarray_st* CUarray;
typedef unsigned long long CUtexObject;
typedef unsigned long long CUsurfObject;

/* Context creation parameters of toolkit 13; the stand-in accepts only a
 * null pointer or a record without execution-affinity parameters. */
typedef struct CUctxCreateParams_st {
    void* execAffinityParams;
    int numExecAffinityParams;
    void* cigParams;
} CUctxCreateParams;

typedef enum CUstream_flags_enum { CU_STREAM_DEFAULT = 0x0, CU_STREAM_NON_BLOCKING = 0x1 } CUstream_flags;

typedef enum CUevent_flags_enum {
    CU_EVENT_DEFAULT = 0x0,
    CU_EVENT_BLOCKING_SYNC = 0x1,
    CU_EVENT_DISABLE_TIMING = 0x2
} CUevent_flags;

#define CU_STREAM_LEGACY ((CUstream)0x1)
#define CU_STREAM_PER_THREAD ((CUstream)0x2)

CUresult cuInit(unsigned int Flags);
CUresult cuDriverGetVersion(int* driverVersion);
/* Unknown codes give CUDA_ERROR_INVALID_VALUE and a null text, as in the toolkit. */
CUresult cuGetErrorName(CUresult error, const char** pStr);
CUresult cuGetErrorString(CUresult error, const char** pStr);

CUresult cuDeviceGet(CUdevice* device, int ordinal);
CUresult cuDeviceGetCount(int* count);
CUresult cuDeviceGetName(char* name, int len, CUdevice dev);
CUresult cuDeviceTotalMem(size_t* bytes, CUdevice dev);

CUresult cuCtxCreate(CUcontext* pctx, CUctxCreateParams* ctxCreateParams, unsigned int flags, CUdevice dev);
CUresult cuCtxDestroy(CUcontext ctx);
CUresult cuCtxPushCurrent(CUcontext ctx);
CUresult cuCtxPopCurrent(CUcontext* pctx);
CUresult cuCtxGetCurrent(CUcontext* pctx);
CUresult cuCtxSetCurrent(CUcontext ctx);
CUresult cuCtxGetDevice(CUdevice* device);
CUresult cuCtxSynchronize(void);

CUresult cuStreamCreate(CUstream* phStream, unsigned int Flags);
CUresult cuStreamDestroy(CUstream hStream);
CUresult cuStreamGetCtx(CUstream hStream, CUcontext* pctx);
/* The stream's id, unique for the life of the process: a stream made later at
 * the address of a destroyed one has another. The null and legacy streams
 * answer the current context's legacy stream, CU_STREAM_PER_THREAD its
 * per-thread stream (CUDA_ERROR_INVALID_CONTEXT without a current context);
 * a handle that is no live stream gives CUDA_ERROR_INVALID_HANDLE. */
CUresult cuStreamGetId(CUstream hStream, unsigned long long* streamId);
CUresult cuStreamSynchronize(CUstream hStream);

CUresult cuModuleLoad(CUmodule* module, const char* fname);
/* Module data in memory cannot be a host shared library; refused with
 * CUDA_ERROR_INVALID_IMAGE. */
CUresult cuModuleLoadData(CUmodule* module, const void* image);
CUresult cuModuleUnload(CUmodule hmod);
CUresult cuModuleGetFunction(CUfunction* hfunc, CUmodule hmod, const char* name);
/* Where parameter paramIndex of a kernel lies in its parameter buffer: each
 * parameter at the next multiple of its own alignment after the one before,
 * the first at 0. paramSize may be null. An index at or beyond the kernel's
 * parameter count gives CUDA_ERROR_INVALID_VALUE, so counting up until that
 * code tells how many parameters the kernel takes; a handle of an unloaded
 * module gives CUDA_ERROR_INVALID_HANDLE. */
CUresult cuFuncGetParamInfo(CUfunction func, size_t paramIndex, size_t* paramOffset, size_t* paramSize);

CUresult cuLaunchKernel(CUfunction f, unsigned int gridDimX, unsigned int gridDimY, unsigned int gridDimZ,
                        unsigned int blockDimX, unsigned int blockDimY, unsigned int blockDimZ,
                        unsigned int sharedMemBytes, CUstream hStream, void** kernelParams, void** extra);

CUresult cuMemGetInfo(size_t* free, size_t* total);
CUresult cuMemGetAddressRange(CUdeviceptr* pbase, size_t* psize, CUdeviceptr dptr);

CUresult cuTexObjectDestroy(CUtexObject texObject);
CUresult cuSurfObjectDestroy(CUsurfObject surfObject);

#ifdef __cplusplus
}
#endif

#endif
