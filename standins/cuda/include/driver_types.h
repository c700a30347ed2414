/* Runtime types of the CUDA stand-in: error codes, copy kinds, streams and
 * events, arrays, copy parameters, resource descriptions and the device
 * properties record. Numeric values are the toolkit's, so code and logs read
 * the same as on real hardware. Only what the system uses is declared. */
#ifndef VRLN_STANDIN_DRIVER_TYPES_H
#define VRLN_STANDIN_DRIVER_TYPES_H

#include <stddef.h>

/* Declares the plain C vocabulary that callers and the runtime functions share: result codes,
   opaque handles, flag bits and the records that describe copies, resources and devices. A caller
   fills a record and passes its address to a runtime call, which answers with a cudaError_t.
   Handles point to incomplete structs, so code that sees just this header can hold and pass them
   but not look inside. */
enum cudaError {
    cudaSuccess = 0,
    cudaErrorInvalidValue = 1,
    cudaErrorMemoryAllocation = 2,
    cudaErrorInitializationError = 3,
    cudaErrorCudartUnloading = 4,
    /* The codes from here to cudaErrorInvalidSurface have no counterpart in the driver's CUresult.
       The rest share their number with a driver code, for example 700 for an illegal address in
       both, so a change on one side would break that match. */
    cudaErrorInvalidConfiguration = 9,
    cudaErrorInvalidPitchValue = 12,
    cudaErrorInvalidSymbol = 13,
    cudaErrorInvalidTexture = 18,
    cudaErrorInvalidChannelDescriptor = 20,
    cudaErrorInvalidMemcpyDirection = 21,
    cudaErrorInvalidFilterSetting = 26,
    cudaErrorInvalidNormSetting = 27,
    cudaErrorInvalidSurface = 37,
    cudaErrorNoDevice = 100,
    cudaErrorInvalidDevice = 101,
    cudaErrorInvalidKernelImage = 200,
    cudaErrorDeviceUninitialized = 201,
    cudaErrorFileNotFound = 301,
    cudaErrorSharedObjectInitFailed = 303,
    cudaErrorInvalidResourceHandle = 400,
    cudaErrorSymbolNotFound = 500,
    cudaErrorNotReady = 600,
    cudaErrorIllegalAddress = 700,
    cudaErrorLaunchOutOfResources = 701,
    cudaErrorLaunchFailure = 719,
    cudaErrorNotPermitted = 800,
    cudaErrorNotSupported = 801,
    cudaErrorUnknown = 999
};
typedef enum cudaError cudaError_t;

enum cudaMemcpyKind {
    cudaMemcpyHostToHost = 0,
    cudaMemcpyHostToDevice = 1,
    cudaMemcpyDeviceToHost = 2,
    cudaMemcpyDeviceToDevice = 3,
    /* Leaves the direction to be worked out from the two pointers instead of being named by the
       caller. */
    cudaMemcpyDefault = 4
};

/* Streams and events are the driver's objects (CUstream, CUevent). */
typedef struct CUstream_st* cudaStream_t;
typedef struct CUevent_st* cudaEvent_t;

#define cudaStreamDefault 0x00
#define cudaStreamNonBlocking 0x01
/* This value and the next are markers cast to the handle type, not addresses of stream objects, so
   they must be recognised before a handle is dereferenced. */
#define cudaStreamLegacy ((cudaStream_t)0x1)
#define cudaStreamPerThread ((cudaStream_t)0x2)

#define cudaEventDefault 0x00
#define cudaEventBlockingSync 0x01
#define cudaEventDisableTiming 0x02

/* Array flags are separate bits and can be combined: layered with surface access is 0x01 | 0x02 =
   0x03. */
#define cudaArrayDefault 0x00
#define cudaArrayLayered 0x01
#define cudaArraySurfaceLoadStore 0x02
#define cudaArrayTextureGather 0x08

enum cudaChannelFormatKind {
    cudaChannelFormatKindSigned = 0,
    cudaChannelFormatKindUnsigned = 1,
    cudaChannelFormatKindFloat = 2,
    cudaChannelFormatKindNone = 3
};

/* Widths are in bits per channel, with 0 for an absent one. The element size is their sum divided
   by 8: 16, 16, 0, 0 makes 4 bytes. */
struct cudaChannelFormatDesc {
    int x;
    int y;
    int z;
    int w;
    enum cudaChannelFormatKind f;
};

typedef struct cudaArray* cudaArray_t;
typedef const struct cudaArray* cudaArray_const_t;
typedef struct cudaMipmappedArray* cudaMipmappedArray_t;

struct cudaExtent {
    size_t width;
    size_t height;
    size_t depth;
};

struct cudaPos {
    size_t x;
    size_t y;
    size_t z;
};

/* The pitch is the distance in bytes between row starts, padding included, and ysize is the number
   of rows in a slice. With pitch 512 and ysize 4, row 2 of slice 1 starts at 512 * (4 + 2) = 3072
   bytes. */
struct cudaPitchedPtr {
    void* ptr;
    size_t pitch;
    size_t xsize;
    size_t ysize;
};

/* Each side of the copy is named either by its array or by its pitched pointer. Zero the whole
   record before filling it, so that the unused alternative is null and not stack garbage. */
struct cudaMemcpy3DParms {
    cudaArray_t srcArray;
    struct cudaPos srcPos;
    struct cudaPitchedPtr srcPtr;
    cudaArray_t dstArray;
    struct cudaPos dstPos;
    struct cudaPitchedPtr dstPtr;
    struct cudaExtent extent;
    enum cudaMemcpyKind kind;
};

enum cudaResourceType {
    cudaResourceTypeArray = 0x00,
    cudaResourceTypeMipmappedArray = 0x01,
    cudaResourceTypeLinear = 0x02,
    cudaResourceTypePitch2D = 0x03
};

/* resType tells which member of the union is valid. The members overlap in memory, so set the type
   and its own member together: cudaResourceTypeArray goes with res.array.array. */
struct cudaResourceDesc {
    enum cudaResourceType resType;
    union {
        struct {
            cudaArray_t array;
        } array;
        struct {
            cudaMipmappedArray_t mipmap;
        } mipmap;
        struct {
            void* devPtr;
            struct cudaChannelFormatDesc desc;
            size_t sizeInBytes;
        } linear;
        struct {
            void* devPtr;
            struct cudaChannelFormatDesc desc;
            size_t width;
            size_t height;
            size_t pitchInBytes;
        } pitch2D;
    } res;
};

/* Accepted for signature compatibility; the stand-in supports no views. */
struct cudaResourceViewDesc {
    int format;
    size_t width;
    size_t height;
    size_t depth;
    unsigned int firstMipmapLevel;
    unsigned int lastMipmapLevel;
    unsigned int firstLayer;
    unsigned int lastLayer;
};

/* The subset of the device properties the system and its tests read. */
struct cudaDeviceProp {
    char name[256];
    size_t totalGlobalMem;
    size_t sharedMemPerBlock;
    int regsPerBlock;
    int warpSize;
    size_t memPitch;
    int maxThreadsPerBlock;
    /* Limits for x, y and z in turn. A block must fit each of them, and the product of its sides
       must also stay within maxThreadsPerBlock. */
    int maxThreadsDim[3];
    int maxGridSize[3];
    size_t totalConstMem;
    int major;
    int minor;
    size_t textureAlignment;
    size_t texturePitchAlignment;
    int multiProcessorCount;
    int integrated;
    int canMapHostMemory;
    int maxTexture1D;
    int maxTexture2D[2];
    int maxTexture3D[3];
    int maxSurface1D;
    int maxSurface2D[2];
    int maxSurface3D[3];
    size_t surfaceAlignment;
    int pciBusID;
    int pciDeviceID;
    int pciDomainID;
    int unifiedAddressing;
    int maxThreadsPerMultiProcessor;
    int maxBlocksPerMultiProcessor;
};

#endif
