/*
 * Applies a camera profile's lookup table to the image, or hands the image on through a plain pass
 * when the state yields no table. The constructor runs update once, so the table is resolved
 * before the first run; process then chooses between the two routes by looking at lut_ alone, and
 * setup binds the table's texture for the kernel.
 */
#include "vorlance/processor/CameraProfileKernel.h"

#include "ProfileKey.h"
#include "vorlance/foundation/BuiltinData.h"
#include "vorlance/framework/shaders/shared/CameraProfileParams"

namespace vorlance::processor {

const std::string CameraProfileKernel::kernel_name = "kernel_vorlance_camera_profile";

CameraProfileKernel::CameraProfileKernel(const void* command_queue, const State& state,
                                         const std::shared_ptr<TextureHolder>& source,
                                         const std::shared_ptr<TextureHolder>& destination, bool wait_until_completed,
                                         const std::string& library_path)
    : Kernel(command_queue, kernel_name, source, destination, wait_until_completed, library_path) {
    update(state);
}

CameraProfileKernel::~CameraProfileKernel() = default;

void CameraProfileKernel::update(const State& state) {
    state_ = state;
    const states::CLutFile& reference = state_.input.camera.profile;
    const std::string path = reference.full_path();
    // A null key leaves profile_ null and with it lut_, so a profile without a key drops the
    // earlier state's table and process falls back to the plain pass.
    const auto* key = detail::profile_key_for("Camera Profile Cache", path, profile_lut_key());
    profile_ = key ? profile_lut_source().camera_luts(get_command_queue(), path, reference.cache_dir(), *key,
                                                      state_.input.space, lut_kind)
                   : nullptr;
    lut_ = profile_ ? profile_->lut(0) : nullptr;
}

void CameraProfileKernel::process() {
    if (lut_) {
        Kernel::process();
        return;
    }
    PassKernel(get_command_queue(), get_source(), get_destination(), get_wait_completed(), std::string()).process();
}

void CameraProfileKernel::setup(CommandEncoder& encoder) {
    if (lut_) encoder.set(lut_->get_texture(), VRLN_CameraProfile_camera_lut);
}

}  // namespace vorlance::processor
