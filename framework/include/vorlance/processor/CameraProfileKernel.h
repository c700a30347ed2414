#pragma once
// The camera profile pass: every pixel of a camera's frame through the
// camera profile's 3D LUT ("kernel_vorlance_camera_profile"), early in the
// film chain. The LUT comes from the process's profile LUT source
// (ProfileLuts.h), so every kernel on one queue with the same profile and
// input space shares one.
// Without a usable profile the pass copies its source unchanged.

#include <memory>
#include <string>

#include "vorlance/gpu/Command.h"
#include "vorlance/gpu/CommandEncoder.h"
#include "vorlance/gpu/Texture.h"
#include "vorlance/processor/ProfileLuts.h"
#include "vorlance/state/State.h"

namespace vorlance::processor {

class CameraProfileKernel : public Kernel {
public:
    // The device kernel every instance runs.
    static const std::string kernel_name;
    // The LUT kind the kernel asks the cache for: a 3D LUT.
    static constexpr int32_t lut_kind = CLut::lut_3d;

    // Takes the state through update(). The textures may be empty and set
    // before the first process().
    CameraProfileKernel(const void* command_queue, const State& state, const std::shared_ptr<TextureHolder>& source,
                        const std::shared_ptr<TextureHolder>& destination, bool wait_until_completed,
                        const std::string& library_path);
    ~CameraProfileKernel() override;

    // Keeps a copy of the state and fetches the profile of its camera
    // reference (input.camera.profile) for its input space from the source;
    // an empty, missing or unreadable profile leaves none (the source logs
    // why).
    void update(const State& state);

    // The profile's LUT applied, or, without one, a plain copy.
    using Kernel::process;
    void process() override;
    // Binds the LUT, when there is one.
    void setup(CommandEncoder& encoder) override;

    const State& get_state() const { return state_; }
    // The profile's LUTs; empty when none could be had.
    const std::shared_ptr<const ProfileLuts>& get_profile() const { return profile_; }

private:
    State state_;
    std::shared_ptr<const ProfileLuts> profile_;
    std::shared_ptr<CLutTransform> lut_;
};

}  // namespace vorlance::processor
