/*
 * Base for kernels that resample first and then run further passes. The caller's destination is
 * held in output_ and the resampling base starts with none, so its own slot stays free for a
 * working texture. begin_run() checks the textures before it gathers what the passes need.
 */
#include "vorlance/processor/MultiPassKernel.h"

#include "../image/ImageKernelSupport.h"
#include "WorkingTextures.h"

namespace vorlance::processor {

MultiPassKernel::MultiPassKernel(const void* command_queue, const std::shared_ptr<TextureHolder>& source,
                                 const std::shared_ptr<TextureHolder>& destination, int mode, bool wait_until_completed,
                                 const std::string& library_path)
    : ResampleKernel(command_queue, source, nullptr, mode, wait_until_completed, library_path), output_(destination) {}

MultiPassKernel::~MultiPassKernel() = default;

const std::shared_ptr<TextureHolder>& MultiPassKernel::get_destination() const {
    return output_;
}

void MultiPassKernel::set_source(const std::shared_ptr<TextureHolder>& source) {
    Kernel::set_source(source);
}

void MultiPassKernel::set_destination(const std::shared_ptr<TextureHolder>& destination) {
    output_ = destination;
}

MultiPassKernel::Run MultiPassKernel::begin_run() const {
    image_support::require_textures(*this);
    return {get_source(), output_, get_command_queue(), get_wait_completed(), get_library_path()};
}

GatedMultiPassKernel::~GatedMultiPassKernel() = default;

void GatedMultiPassKernel::set_overscan_mask(const std::shared_ptr<TextureHolder>& mask) {
    gate_mask_ = mask;
}

void GatedMultiPassKernel::ensure_gate_stand_in(const void* command_queue, const TextureDesc& source) {
    if (!gate_mask_ && !no_gate_mask_) no_gate_mask_ = working::no_gate_mask(command_queue, source);
}

}  // namespace vorlance::processor
