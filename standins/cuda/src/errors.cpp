// Names and texts of every result code the stand-in can return. The texts are
// the ones the toolkit gives, so messages built from them (the backend's
// "CUDA error at ..." lines) read the same as on real hardware.
#include <cuda.h>
#include <cuda_runtime_api.h>

namespace {

// One row of the driver API table. Both strings are literals, so they live as long as the program
// and callers may keep a returned pointer without freeing it.
struct DriverText {
    CUresult code;
    const char* name;
    const char* text;
};

// A code is known to cuGetErrorName and cuGetErrorString exactly when it has a row here, so one
// new row serves both. Texts are not unique: CUDA_ERROR_INVALID_IMAGE and
// CUDA_ERROR_INVALID_SOURCE share one, so only the code or the name identifies an error.
constexpr DriverText driver_texts[] = {
    {CUDA_SUCCESS, "CUDA_SUCCESS", "no error"},
    {CUDA_ERROR_INVALID_VALUE, "CUDA_ERROR_INVALID_VALUE", "invalid argument"},
    {CUDA_ERROR_OUT_OF_MEMORY, "CUDA_ERROR_OUT_OF_MEMORY", "out of memory"},
    {CUDA_ERROR_NOT_INITIALIZED, "CUDA_ERROR_NOT_INITIALIZED", "initialization error"},
    {CUDA_ERROR_DEINITIALIZED, "CUDA_ERROR_DEINITIALIZED", "driver shutting down"},
    {CUDA_ERROR_NO_DEVICE, "CUDA_ERROR_NO_DEVICE", "no CUDA-capable device is detected"},
    {CUDA_ERROR_INVALID_DEVICE, "CUDA_ERROR_INVALID_DEVICE", "invalid device ordinal"},
    {CUDA_ERROR_INVALID_IMAGE, "CUDA_ERROR_INVALID_IMAGE", "device kernel image is invalid"},
    {CUDA_ERROR_INVALID_CONTEXT, "CUDA_ERROR_INVALID_CONTEXT", "invalid device context"},
    {CUDA_ERROR_NO_BINARY_FOR_GPU, "CUDA_ERROR_NO_BINARY_FOR_GPU",
     "no kernel image is available for execution on the device"},
    {CUDA_ERROR_INVALID_SOURCE, "CUDA_ERROR_INVALID_SOURCE", "device kernel image is invalid"},
    {CUDA_ERROR_FILE_NOT_FOUND, "CUDA_ERROR_FILE_NOT_FOUND", "file not found"},
    {CUDA_ERROR_SHARED_OBJECT_INIT_FAILED, "CUDA_ERROR_SHARED_OBJECT_INIT_FAILED",
     "shared object initialization failed"},
    {CUDA_ERROR_INVALID_HANDLE, "CUDA_ERROR_INVALID_HANDLE", "invalid resource handle"},
    {CUDA_ERROR_NOT_FOUND, "CUDA_ERROR_NOT_FOUND", "named symbol not found"},
    {CUDA_ERROR_NOT_READY, "CUDA_ERROR_NOT_READY", "device not ready"},
    {CUDA_ERROR_ILLEGAL_ADDRESS, "CUDA_ERROR_ILLEGAL_ADDRESS", "an illegal memory access was encountered"},
    {CUDA_ERROR_LAUNCH_OUT_OF_RESOURCES, "CUDA_ERROR_LAUNCH_OUT_OF_RESOURCES",
     "too many resources requested for launch"},
    {CUDA_ERROR_CONTEXT_IS_DESTROYED, "CUDA_ERROR_CONTEXT_IS_DESTROYED", "context is destroyed"},
    {CUDA_ERROR_LAUNCH_FAILED, "CUDA_ERROR_LAUNCH_FAILED", "unspecified launch failure"},
    {CUDA_ERROR_NOT_PERMITTED, "CUDA_ERROR_NOT_PERMITTED", "operation not permitted"},
    {CUDA_ERROR_NOT_SUPPORTED, "CUDA_ERROR_NOT_SUPPORTED", "operation not supported"},
    {CUDA_ERROR_UNKNOWN, "CUDA_ERROR_UNKNOWN", "unknown error"},
};

// The runtime API's counterpart of DriverText. It is a separate type because cudaError_t and
// CUresult are distinct types, and a row must compare against the one its caller passes.
struct RuntimeText {
    cudaError_t code;
    const char* name;
    const char* text;
};

// Rows need not pair up with driver_texts. The pitch, texture and filter errors exist only here,
// while CUDA_ERROR_CONTEXT_IS_DESTROYED has a row only in the driver table.
constexpr RuntimeText runtime_texts[] = {
    {cudaSuccess, "cudaSuccess", "no error"},
    {cudaErrorInvalidValue, "cudaErrorInvalidValue", "invalid argument"},
    {cudaErrorMemoryAllocation, "cudaErrorMemoryAllocation", "out of memory"},
    {cudaErrorInitializationError, "cudaErrorInitializationError", "initialization error"},
    {cudaErrorCudartUnloading, "cudaErrorCudartUnloading", "driver shutting down"},
    {cudaErrorInvalidConfiguration, "cudaErrorInvalidConfiguration", "invalid configuration argument"},
    {cudaErrorInvalidPitchValue, "cudaErrorInvalidPitchValue", "invalid pitch argument"},
    {cudaErrorInvalidSymbol, "cudaErrorInvalidSymbol", "invalid device symbol"},
    {cudaErrorInvalidTexture, "cudaErrorInvalidTexture", "invalid texture reference"},
    {cudaErrorInvalidChannelDescriptor, "cudaErrorInvalidChannelDescriptor", "invalid channel descriptor"},
    {cudaErrorInvalidMemcpyDirection, "cudaErrorInvalidMemcpyDirection", "invalid copy direction for memcpy"},
    {cudaErrorInvalidFilterSetting, "cudaErrorInvalidFilterSetting",
     "linear filtering not supported for non-float type"},
    {cudaErrorInvalidNormSetting, "cudaErrorInvalidNormSetting",
     "read as normalized float not supported for 32-bit non float type"},
    {cudaErrorInvalidSurface, "cudaErrorInvalidSurface", "invalid surface reference"},
    {cudaErrorNoDevice, "cudaErrorNoDevice", "no CUDA-capable device is detected"},
    {cudaErrorInvalidDevice, "cudaErrorInvalidDevice", "invalid device ordinal"},
    {cudaErrorInvalidKernelImage, "cudaErrorInvalidKernelImage", "device kernel image is invalid"},
    {cudaErrorDeviceUninitialized, "cudaErrorDeviceUninitialized", "invalid device context"},
    {cudaErrorFileNotFound, "cudaErrorFileNotFound", "file not found"},
    {cudaErrorSharedObjectInitFailed, "cudaErrorSharedObjectInitFailed", "shared object initialization failed"},
    {cudaErrorInvalidResourceHandle, "cudaErrorInvalidResourceHandle", "invalid resource handle"},
    {cudaErrorSymbolNotFound, "cudaErrorSymbolNotFound", "named symbol not found"},
    {cudaErrorNotReady, "cudaErrorNotReady", "device not ready"},
    {cudaErrorIllegalAddress, "cudaErrorIllegalAddress", "an illegal memory access was encountered"},
    {cudaErrorLaunchOutOfResources, "cudaErrorLaunchOutOfResources", "too many resources requested for launch"},
    {cudaErrorLaunchFailure, "cudaErrorLaunchFailure", "unspecified launch failure"},
    {cudaErrorNotPermitted, "cudaErrorNotPermitted", "operation not permitted"},
    {cudaErrorNotSupported, "cudaErrorNotSupported", "operation not supported"},
    {cudaErrorUnknown, "cudaErrorUnknown", "unknown error"},
};

// Linear search over the driver table, returning a pointer to the static row. If a code were
// listed twice, the first row would win.
const DriverText* find_driver(CUresult code) {
    for (const auto& t : driver_texts)
        if (t.code == code) return &t;
    // Null means the code has no row; both driver entry points turn that into
    // CUDA_ERROR_INVALID_VALUE.
    return nullptr;
}

// Same search over the runtime table. Its callers replace a null result with a fixed text instead
// of reporting an error.
const RuntimeText* find_runtime(cudaError_t code) {
    for (const auto& t : runtime_texts)
        if (t.code == code) return &t;
    return nullptr;
}

}  // namespace

extern "C" {

// The returned status tells whether the lookup worked, not what the looked-up error was: asking
// for CUDA_ERROR_OUT_OF_MEMORY returns CUDA_SUCCESS and sets the string to
// "CUDA_ERROR_OUT_OF_MEMORY".
CUresult cuGetErrorName(CUresult error, const char** pStr) {
    // Checked first, because the result is written through pStr on both the found and the
    // not-found path.
    if (!pStr) return CUDA_ERROR_INVALID_VALUE;
    const DriverText* t = find_driver(error);
    *pStr = t ? t->name : nullptr;
    // For an unlisted code the caller's pointer has been set to null by now, so it must test the
    // status before printing the string.
    return t ? CUDA_SUCCESS : CUDA_ERROR_INVALID_VALUE;
}

// Works as cuGetErrorName does but hands out the readable text, so CUDA_ERROR_NOT_READY gives
// "device not ready". The same null and unlisted-code rules apply.
CUresult cuGetErrorString(CUresult error, const char** pStr) {
    if (!pStr) return CUDA_ERROR_INVALID_VALUE;
    const DriverText* t = find_driver(error);
    *pStr = t ? t->text : nullptr;
    // An unlisted code leaves a null string together with this error status, never a stale pointer
    // from an earlier call.
    return t ? CUDA_SUCCESS : CUDA_ERROR_INVALID_VALUE;
}

// The runtime form has no status to return, so the string itself must carry the failure.
const char* cudaGetErrorName(cudaError_t error) {
    const RuntimeText* t = find_runtime(error);
    // The result is never null, so a caller can pass it straight to a formatting function even for
    // a code without a row.
    return t ? t->name : "unrecognized error code";
}

// Gives the text column for a runtime code; cudaErrorInvalidValue yields "invalid argument", the
// same words the driver table uses for CUDA_ERROR_INVALID_VALUE.
const char* cudaGetErrorString(cudaError_t error) {
    const RuntimeText* t = find_runtime(error);
    return t ? t->text : "unrecognized error code";
}

}  // extern "C"
