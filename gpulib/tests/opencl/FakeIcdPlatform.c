/* A vendor driver for the OpenCL ICD loader with one platform and no devices,
 * as a machine shows it when a driver is installed but its hardware is gone.
 * Only what the loader and the enumeration ask is answered. */
#define CL_TARGET_OPENCL_VERSION 300
#include <CL/cl_icd.h>
#include <string.h>

/* Answers the ICD loader's questions from constant data. The loader obtains clIcdGetPlatformIDsKHR
   through clGetExtensionFunctionAddress, and that call fills the dispatch table and hands out the
   single static platform. Later calls on the platform go through its dispatch pointer, which must
   stay the first member because the loader reads it there. */
struct _cl_platform_id {
    cl_icd_dispatch* dispatch;
};

/* Static storage starts zeroed, so entries that clIcdGetPlatformIDsKHR does not set remain null; a
   further call made on this platform needs its entry set there. */
static cl_icd_dispatch fake_dispatch;
static struct _cl_platform_id fake_platform = {&fake_dispatch};

/* Follows OpenCL's two-step query: a call with a null value learns the size, a second one fetches
   the text. The size includes the terminating zero, so "EMPTY" reports 6. */
static cl_int answer(const char* text, size_t size, void* value, size_t* size_ret) {
    const size_t n = strlen(text) + 1;
    if (size_ret) *size_ret = n;
    if (value) {
        /* The needed size has already been reported at this point, and nothing is copied into a
           short buffer. */
        if (size < n) return CL_INVALID_VALUE;
        memcpy(value, text, n);
    }
    return CL_SUCCESS;
}

static cl_int CL_API_CALL fake_get_platform_info(cl_platform_id platform, cl_platform_info name, size_t size,
                                                 void* value, size_t* size_ret) {
    (void)platform;
    switch (name) {
        case CL_PLATFORM_PROFILE:
            return answer("FULL_PROFILE", size, value, size_ret);
        case CL_PLATFORM_VERSION:
            return answer("OpenCL 1.2 empty", size, value, size_ret);
        case CL_PLATFORM_NAME:
            return answer("Empty test platform", size, value, size_ret);
        case CL_PLATFORM_VENDOR:
            return answer("Vorlance tests", size, value, size_ret);
        case CL_PLATFORM_EXTENSIONS:
            return answer("cl_khr_icd", size, value, size_ret);
        case CL_PLATFORM_ICD_SUFFIX_KHR:
            return answer("EMPTY", size, value, size_ret);
        default:
            return CL_INVALID_VALUE;
    }
}

static cl_int CL_API_CALL fake_get_device_ids(cl_platform_id platform, cl_device_type type, cl_uint count,
                                              cl_device_id* devices, cl_uint* count_ret) {
    (void)platform;
    (void)type;
    (void)count;
    (void)devices;
    /* The zero count and CL_DEVICE_NOT_FOUND agree, so a caller that looks at either one finds no
       devices, whatever type it asked for. */
    if (count_ret) *count_ret = 0;
    return CL_DEVICE_NOT_FOUND;
}

cl_int CL_API_CALL clIcdGetPlatformIDsKHR(cl_uint count, cl_platform_id* platforms, cl_uint* count_ret) {
    /* The table is filled before the platform is handed out; repeated calls store the same
       pointers again. */
    fake_dispatch.clGetPlatformInfo = fake_get_platform_info;
    fake_dispatch.clGetDeviceIDs = fake_get_device_ids;
    if (count_ret) *count_ret = 1;
    /* A call with null platforms asks for the count alone, and a count of 0 leaves the array
       untouched. */
    if (platforms && count > 0) platforms[0] = &fake_platform;
    return CL_SUCCESS;
}

void* CL_API_CALL clGetExtensionFunctionAddress(const char* name) {
    if (strcmp(name, "clIcdGetPlatformIDsKHR") == 0) return (void*)&clIcdGetPlatformIDsKHR;
    return NULL;
}

cl_int CL_API_CALL clGetPlatformInfo(cl_platform_id platform, cl_platform_info name, size_t size, void* value,
                                     size_t* size_ret) {
    return fake_get_platform_info(platform, name, size, value, size_ret);
}
