/*
 * Binds the input state's white-balance temperature and tint, both converted by mapped(), as the
 * two arguments of its GPU function; the textures and launch options are passed to the base Kernel
 * by the constructor.
 */
#include "vorlance/processor/WBKernel.h"

#include "vorlance/framework/shaders/shared/WhiteBalanceParams"

namespace vorlance::processor {

const std::string WBKernel::kernel_name = "kernel_white_balance";

WBKernel::WBKernel(const void* command_queue, const states::Input& state, const std::shared_ptr<TextureHolder>& source,
                   const std::shared_ptr<TextureHolder>& destination, bool wait_until_completed,
                   const std::string& library_path)
    : Kernel(command_queue, kernel_name, source, destination, wait_until_completed, library_path), KernelState(state) {}

WBKernel::~WBKernel() = default;

void WBKernel::setup(CommandEncoder& encoder) {
    encoder.set(state_.wb.temperature.mapped(), VRLN_WhiteBalance_temperature);
    encoder.set(state_.wb.tint.mapped(), VRLN_WhiteBalance_tint);
}

}  // namespace vorlance::processor
