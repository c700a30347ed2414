// The probe kernels of probe_objects.cl as the named source of the library
// path "probe_objects.cl": the text under the symbol the path names, its
// length under the name with "_len", both visible to the dynamic loader, where
// the OpenCL backend looks for named sources.
#include <cstdint>
#include <cstring>

#include VORLANCE_TEST_PROBE_HEADER

extern "C" {
__attribute__((used, visibility("default"))) char probe_objects_cl[sizeof(probe_objects_image.text)];
__attribute__((used, visibility("default"))) extern const uint32_t probe_objects_cl_len =
    sizeof(probe_objects_image.text);
}

namespace {
// Before main, so no test reaches the source first.
const bool copied = (std::memcpy(probe_objects_cl, probe_objects_text, sizeof probe_objects_cl), true);
}  // namespace
