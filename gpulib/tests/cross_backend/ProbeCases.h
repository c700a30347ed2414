#pragma once
// What a backend probe module is made of (vorlance_add_cross_backend_test):
// BackendProbe.cpp exports the functions of BackendProbe.h over the cases and
// benchmark workloads that an area's own probe sources define, and gives
// those sources the helpers below. Every module also has the workload
// "pass_copy_1920x1080", the baseline its own workloads are measured against.

#include <cstddef>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "vorlance/gpu/Texture.h"
#include "vorlance/gpu/TextureDesc.h"

namespace vorlance::cross_backend {

// A case: the floats of the image it makes.
using CaseBody = std::function<std::vector<float>()>;
// A benchmark workload: prepares its textures and kernels and returns one run
// of it, which returns when the device has finished.
using Workload = std::function<std::function<void()>()>;

// Defined by the area's probe sources, by name.
const std::map<std::string, CaseBody>& case_bodies();
const std::map<std::string, Workload>& workloads();

// The command queue of this module's backend.
const void* probe_queue();
// A texture on that queue, filled from `data` when it is not null.
std::shared_ptr<TextureHolder> make_test_texture(size_t w, size_t h, size_t d, TextureDesc::PixelFormat format,
                                                 const void* data);
// The floats of a float texture; throws when it cannot be read.
std::vector<float> floats_of(const std::shared_ptr<TextureHolder>& t);

}  // namespace vorlance::cross_backend
