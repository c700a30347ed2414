/* The interface between the stand-in's driver and a module file.
 *
 * A module file is a shared library built by vorlance_add_cuda_standin_module.
 * It carries a section named ".vrln_standin" that starts with
 * VRLN_STANDIN_MODULE_MARKER, which cuModuleLoad reads from the file before it
 * lets the dynamic loader run anything, and it exports
 * vrln_standin_module_kernels(), which lists one entry per kernel registered
 * with VRLN_STANDIN_REGISTER. */
#ifndef VRLN_STANDIN_MODULE_ABI_H
#define VRLN_STANDIN_MODULE_ABI_H

#define VRLN_STANDIN_MODULE_MARKER "vorlance cuda stand-in module"
#define VRLN_STANDIN_MODULE_SECTION ".vrln_standin"
#define VRLN_STANDIN_MODULE_ABI 1u
#define VRLN_STANDIN_MODULE_SYMBOL "vrln_standin_module_kernels"

#ifdef __cplusplus
extern "C" {
#endif

/* The shape of one launch as a kernel runner sees it. */
struct vrln_standin_launch {
    unsigned int grid[3];
    unsigned int block[3];
};

/* Runs the blocks first_block .. end_block - 1 of a launch (blocks numbered
 * with x fastest, then y, then z), every thread of each block in turn, on the
 * calling host thread. params is the packed parameter buffer: parameter i
 * lies at param_offsets[i] and takes param_sizes[i] bytes. */
typedef void (*vrln_standin_runner)(const unsigned char* params, const struct vrln_standin_launch* launch,
                                    unsigned long long first_block, unsigned long long end_block);

struct vrln_standin_kernel_entry {
    const char* name;
    unsigned int param_count;
    const unsigned int* param_sizes;
    const unsigned int* param_offsets;
    unsigned int param_buffer_size;
    vrln_standin_runner run;
    struct vrln_standin_kernel_entry* next;
};

typedef const struct vrln_standin_kernel_entry* (*vrln_standin_module_kernels_fn)(unsigned int* abi_version);

#ifdef __cplusplus
}
#endif

#endif
