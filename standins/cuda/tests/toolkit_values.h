// The constants and type layouts that the stand-in's headers share with the
// CUDA toolkit's. toolkit_values_standin.cpp evaluates the list against the
// stand-in's headers and toolkit_values_toolkit.cpp against the toolkit's, so
// a test can compare the two where the toolkit is installed.
#pragma once

#include <string>
#include <utility>
#include <vector>

using ToolkitValues = std::vector<std::pair<std::string, long long>>;

ToolkitValues standin_values();
ToolkitValues toolkit_values();  // empty where the toolkit's headers are missing

#define VRLN_TOOLKIT_VALUE_LIST(V)                                                                                                                       \
    V(CUDA_SUCCESS)                                                                                                                                      \
    V(CUDA_ERROR_INVALID_VALUE) V(CUDA_ERROR_OUT_OF_MEMORY) V(CUDA_ERROR_NOT_INITIALIZED) V(CUDA_ERROR_DEINITIALIZED) V(                                 \
        CUDA_ERROR_NO_DEVICE) V(CUDA_ERROR_INVALID_DEVICE) V(CUDA_ERROR_INVALID_IMAGE) V(CUDA_ERROR_INVALID_CONTEXT)                                     \
        V(CUDA_ERROR_NO_BINARY_FOR_GPU) V(CUDA_ERROR_INVALID_SOURCE) V(CUDA_ERROR_FILE_NOT_FOUND) V(                                                     \
            CUDA_ERROR_SHARED_OBJECT_INIT_FAILED) V(CUDA_ERROR_INVALID_HANDLE) V(CUDA_ERROR_NOT_FOUND)                                                   \
            V(CUDA_ERROR_NOT_READY) V(CUDA_ERROR_ILLEGAL_ADDRESS) V(CUDA_ERROR_LAUNCH_OUT_OF_RESOURCES) V(                                               \
                CUDA_ERROR_CONTEXT_IS_DESTROYED) V(CUDA_ERROR_LAUNCH_FAILED) V(CUDA_ERROR_NOT_PERMITTED)                                                 \
                V(CUDA_ERROR_NOT_SUPPORTED) V(CUDA_ERROR_UNKNOWN) V(CU_STREAM_DEFAULT) V(CU_STREAM_NON_BLOCKING) V(                                      \
                    CU_EVENT_DEFAULT) V(CU_EVENT_BLOCKING_SYNC) V(CU_EVENT_DISABLE_TIMING) V(CUDA_VERSION) V(cudaSuccess)                                \
                    V(cudaErrorInvalidValue) V(cudaErrorMemoryAllocation) V(cudaErrorInitializationError) V(                                             \
                        cudaErrorCudartUnloading) V(cudaErrorInvalidConfiguration) V(cudaErrorInvalidPitchValue)                                         \
                        V(cudaErrorInvalidSymbol) V(cudaErrorInvalidTexture) V(cudaErrorInvalidChannelDescriptor) V(                                     \
                            cudaErrorInvalidMemcpyDirection) V(cudaErrorInvalidFilterSetting) V(cudaErrorInvalidNormSetting)                             \
                            V(cudaErrorInvalidSurface) V(cudaErrorNoDevice) V(cudaErrorInvalidDevice) V(                                                 \
                                cudaErrorInvalidKernelImage) V(cudaErrorDeviceUninitialized) V(cudaErrorFileNotFound) V(cudaErrorSharedObjectInitFailed) \
                                V(cudaErrorInvalidResourceHandle) V(cudaErrorSymbolNotFound) V(cudaErrorNotReady) V(                                     \
                                    cudaErrorIllegalAddress) V(cudaErrorLaunchOutOfResources) V(cudaErrorLaunchFailure)                                  \
                                    V(cudaErrorNotPermitted) V(cudaErrorNotSupported) V(cudaErrorUnknown) V(                                             \
                                        CUDART_VERSION) V(cudaMemcpyHostToHost) V(cudaMemcpyHostToDevice)                                                \
                                        V(cudaMemcpyDeviceToHost) V(cudaMemcpyDeviceToDevice) V(cudaMemcpyDefault) V(                                    \
                                            cudaStreamDefault) V(cudaStreamNonBlocking) V(cudaEventDefault) V(cudaEventBlockingSync)                     \
                                            V(cudaEventDisableTiming) V(cudaArrayDefault) V(cudaArrayLayered) V(                                         \
                                                cudaArraySurfaceLoadStore) V(cudaArrayTextureGather) V(cudaChannelFormatKindSigned)                      \
                                                V(cudaChannelFormatKindUnsigned) V(cudaChannelFormatKindFloat) V(                                        \
                                                    cudaChannelFormatKindNone) V(cudaResourceTypeArray) V(cudaResourceTypeMipmappedArray)                \
                                                    V(cudaResourceTypeLinear) V(cudaResourceTypePitch2D) V(                                              \
                                                        cudaAddressModeWrap) V(cudaAddressModeClamp)                                                     \
                                                        V(cudaAddressModeMirror) V(cudaAddressModeBorder) V(                                             \
                                                            cudaFilterModePoint) V(cudaFilterModeLinear) V(cudaReadModeElementType)                      \
                                                            V(cudaReadModeNormalizedFloat) V(cudaBoundaryModeZero) V(                                    \
                                                                cudaBoundaryModeClamp) V(cudaBoundaryModeTrap)                                           \
                                                                V(sizeof(float2)) V(alignof(float2)) V(sizeof(float3)) V(alignof(                        \
                                                                    float3)) V(sizeof(float4)) V(alignof(float4)) V(sizeof(int2))                        \
                                                                    V(alignof(int2)) V(sizeof(int3)) V(alignof(int3)) V(sizeof(                          \
                                                                        int4)) V(alignof(int4)) V(sizeof(uint2))                                         \
                                                                        V(alignof(uint2)) V(sizeof(uint3)) V(alignof(                                    \
                                                                            uint3)) V(sizeof(uint4)) V(alignof(uint4))                                   \
                                                                            V(sizeof(uchar4)) V(alignof(uchar4)) V(                                      \
                                                                                sizeof(ushort4)) V(alignof(ushort4))                                     \
                                                                                V(sizeof(char4)) V(alignof(char4)) V(                                    \
                                                                                    sizeof(short2)) V(alignof(short2))                                   \
                                                                                    V(sizeof(uchar2)) V(alignof(uchar2)) V(                              \
                                                                                        sizeof(double2)) V(alignof(double2))                             \
                                                                                        V(sizeof(longlong2)) V(alignof(                                  \
                                                                                            longlong2)) V(sizeof(dim3))                                  \
                                                                                            V(sizeof(__half)) V(sizeof(                                  \
                                                                                                cudaTextureObject_t))                                    \
                                                                                                V(sizeof(cudaSurfaceObject_t)) V(                        \
                                                                                                    sizeof(CUdeviceptr))                                 \
                                                                                                    V(sizeof(                                            \
                                                                                                        cudaChannelFormatDesc))                          \
                                                                                                        V(sizeof(                                        \
                                                                                                            cudaExtent))                                 \
                                                                                                            V(sizeof(                                    \
                                                                                                                cudaPos))                                \
                                                                                                                V(sizeof(                                \
                                                                                                                    cudaPitchedPtr))
