// The constants and type layouts that the stand-in's headers share with the
// CUDA toolkit's. toolkit_values_standin.cpp evaluates the list against the
// stand-in's headers and toolkit_values_toolkit.cpp against the toolkit's, so
// a test can compare the two where the toolkit is installed.
#pragma once

#include <string>
#include <utility>
#include <vector>

using ToolkitValues = std::vector<std::pair<std::string, long long>>;

// Both functions expand the list below with a macro that makes a pair of each entry: the
// constant's name as spelled in the list, and its value widened to long long so that enumerators
// and macros fit one type. The first pair is "CUDA_SUCCESS" with the value 0. As both sides walk
// the same list, entry i is the same constant in each, and the test compares by position. A
// constant added to the list is therefore compared without further changes, but it must exist in
// both sets of headers or one side will not compile.
ToolkitValues standin_values();
ToolkitValues toolkit_values();  // empty where the toolkit's headers are missing

// clang-format off
#define VRLN_TOOLKIT_VALUE_LIST(V)              \
    V(CUDA_SUCCESS)                             \
    V(CUDA_ERROR_INVALID_VALUE)                 \
    V(CUDA_ERROR_OUT_OF_MEMORY)                 \
    V(CUDA_ERROR_NOT_INITIALIZED)               \
    V(CUDA_ERROR_DEINITIALIZED)                 \
    V(CUDA_ERROR_NO_DEVICE)                     \
    V(CUDA_ERROR_INVALID_DEVICE)                \
    V(CUDA_ERROR_INVALID_IMAGE)                 \
    V(CUDA_ERROR_INVALID_CONTEXT)               \
    V(CUDA_ERROR_NO_BINARY_FOR_GPU)             \
    V(CUDA_ERROR_INVALID_SOURCE)                \
    V(CUDA_ERROR_FILE_NOT_FOUND)                \
    V(CUDA_ERROR_SHARED_OBJECT_INIT_FAILED)     \
    V(CUDA_ERROR_INVALID_HANDLE)                \
    V(CUDA_ERROR_NOT_FOUND)                     \
    V(CUDA_ERROR_NOT_READY)                     \
    V(CUDA_ERROR_ILLEGAL_ADDRESS)               \
    V(CUDA_ERROR_LAUNCH_OUT_OF_RESOURCES)       \
    V(CUDA_ERROR_CONTEXT_IS_DESTROYED)          \
    V(CUDA_ERROR_LAUNCH_FAILED)                 \
    V(CUDA_ERROR_NOT_PERMITTED)                 \
    V(CUDA_ERROR_NOT_SUPPORTED)                 \
    V(CUDA_ERROR_UNKNOWN)                       \
    V(CU_STREAM_DEFAULT)                        \
    V(CU_STREAM_NON_BLOCKING)                   \
    V(CU_EVENT_DEFAULT)                         \
    V(CU_EVENT_BLOCKING_SYNC)                   \
    V(CU_EVENT_DISABLE_TIMING)                  \
    V(CUDA_VERSION)                             \
    V(cudaSuccess)                              \
    V(cudaErrorInvalidValue)                    \
    V(cudaErrorMemoryAllocation)                \
    V(cudaErrorInitializationError)             \
    V(cudaErrorCudartUnloading)                 \
    V(cudaErrorInvalidConfiguration)            \
    V(cudaErrorInvalidPitchValue)               \
    V(cudaErrorInvalidSymbol)                   \
    V(cudaErrorInvalidTexture)                  \
    V(cudaErrorInvalidChannelDescriptor)        \
    V(cudaErrorInvalidMemcpyDirection)          \
    V(cudaErrorInvalidFilterSetting)            \
    V(cudaErrorInvalidNormSetting)              \
    V(cudaErrorInvalidSurface)                  \
    V(cudaErrorNoDevice)                        \
    V(cudaErrorInvalidDevice)                   \
    V(cudaErrorInvalidKernelImage)              \
    V(cudaErrorDeviceUninitialized)             \
    V(cudaErrorFileNotFound)                    \
    V(cudaErrorSharedObjectInitFailed)          \
    V(cudaErrorInvalidResourceHandle)           \
    V(cudaErrorSymbolNotFound)                  \
    V(cudaErrorNotReady)                        \
    V(cudaErrorIllegalAddress)                  \
    V(cudaErrorLaunchOutOfResources)            \
    V(cudaErrorLaunchFailure)                   \
    V(cudaErrorNotPermitted)                    \
    V(cudaErrorNotSupported)                    \
    V(cudaErrorUnknown)                         \
    V(CUDART_VERSION)                           \
    V(cudaMemcpyHostToHost)                     \
    V(cudaMemcpyHostToDevice)                   \
    V(cudaMemcpyDeviceToHost)                   \
    V(cudaMemcpyDeviceToDevice)                 \
    V(cudaMemcpyDefault)                        \
    V(cudaStreamDefault)                        \
    V(cudaStreamNonBlocking)                    \
    V(cudaEventDefault)                         \
    V(cudaEventBlockingSync)                    \
    V(cudaEventDisableTiming)                   \
    V(cudaArrayDefault)                         \
    V(cudaArrayLayered)                         \
    V(cudaArraySurfaceLoadStore)                \
    V(cudaArrayTextureGather)                   \
    V(cudaChannelFormatKindSigned)              \
    V(cudaChannelFormatKindUnsigned)            \
    V(cudaChannelFormatKindFloat)               \
    V(cudaChannelFormatKindNone)                \
    V(cudaResourceTypeArray)                    \
    V(cudaResourceTypeMipmappedArray)           \
    V(cudaResourceTypeLinear)                   \
    V(cudaResourceTypePitch2D)                  \
    V(cudaAddressModeWrap)                      \
    V(cudaAddressModeClamp)                     \
    V(cudaAddressModeMirror)                    \
    V(cudaAddressModeBorder)                    \
    V(cudaFilterModePoint)                      \
    V(cudaFilterModeLinear)                     \
    V(cudaReadModeElementType)                  \
    V(cudaReadModeNormalizedFloat)              \
    V(cudaBoundaryModeZero)                     \
    V(cudaBoundaryModeClamp)                    \
    V(cudaBoundaryModeTrap)
// clang-format on
