// Compiled into every stand-in module file by vorlance_add_cuda_standin_module:
// the marker cuModuleLoad looks for before it opens the file, the module's own
// list of registered kernels and the one symbol the driver asks for.
#include "vorlance_standin/module_abi.h"

namespace {

vrln_standin_kernel_entry* registered_kernels = nullptr;  // constant-initialised before any registrar runs

[[gnu::used, gnu::section(VRLN_STANDIN_MODULE_SECTION)]] const char module_marker[] = VRLN_STANDIN_MODULE_MARKER;

}  // namespace

extern "C" __attribute__((visibility("hidden"))) void vrln_standin_module_add(vrln_standin_kernel_entry* entry) {
    entry->next = registered_kernels;
    registered_kernels = entry;
}

extern "C" __attribute__((visibility("default"))) const vrln_standin_kernel_entry* vrln_standin_module_kernels(
    unsigned int* abi_version) {
    *abi_version = VRLN_STANDIN_MODULE_ABI;
    return registered_kernels;
}
