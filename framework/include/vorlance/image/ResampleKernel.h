#pragma once
// Resampling and placement of a picture: ResampleKernel copies its source into
// a destination of any size with one of the four interpolations of
// VRLN_InterpolationMode; TransformKernel places the source in the destination
// translated, rotated and scaled.
//
//   ResampleKernel(queue, frame, half_size, VRLN_Bilinear, false, "").process();

#include <memory>
#include <string>

#include "vorlance/gpu/Command.h"

namespace vorlance {

class ResampleKernel : public Kernel {
public:
    // The device kernel of an interpolation mode: "kernel_bilinear",
    // "kernel_bicubic", "kernel_smooth_bicubic" or "kernel_box_average".
    // Another mode throws std::invalid_argument.
    static const std::string& kernel_name(int mode);

    // mode: a VRLN_InterpolationMode (0 to 3, else std::invalid_argument). The
    // textures may be empty and set before the first process().
    ResampleKernel(const void* command_queue, const std::shared_ptr<TextureHolder>& source,
                   const std::shared_ptr<TextureHolder>& destination, int mode, bool wait_until_completed,
                   const std::string& library_path);
    ~ResampleKernel() override;

    using Kernel::process;
    // One launch per destination texel. The samplers read a texel's
    // neighbours, so when source and destination are one texture the source
    // is first copied aside and the launch reads the copy.
    void process() override;
};

class TransformKernel : public Kernel {
public:
    struct Options {
        float x = 0.0f;        // translation in destination widths
        float y = 0.0f;        // translation in destination heights
        float angle = 0.0f;    // rotation in radians, about the picture's centre
        float scale_x = 1.0f;  // above 1 enlarges; not above 0: the picture shrinks out of sight
        float scale_y = 1.0f;
    };

    TransformKernel(const void* command_queue, const Options& options, const std::shared_ptr<TextureHolder>& source,
                    const std::shared_ptr<TextureHolder>& destination, bool wait_until_completed,
                    const std::string& library_path);
    ~TransformKernel() override;

    const Options& get_options() const { return options_; }

    using Kernel::process;
    // Runs "kernel_transformation": the picture's centre lands at (0.5 - x,
    // 0.5 - y) of the destination, texels the picture does not cover become
    // opaque black. Source and destination may be one texture (the launch
    // then writes an intermediate that is copied into the destination). A
    // scale of 0, or one that is not a number, has no picture to place: the
    // source is copied into the destination unchanged. Without a source or a
    // destination it throws std::runtime_error.
    void process() override;

private:
    Options options_;
};

}  // namespace vorlance
