#pragma once
// Chromatic-aberration reduction: removes coloured fringes along
// high-contrast edges before the film stages. On a copy of at most
// `basic_size` lines (720 by default) it finds edges near bright highlights
// and builds a fringe mask from them; at full resolution the chroma (CIE a*
// and b*) of masked pixels is replaced by a locally averaged chroma while
// their lightness stays.
//
//   auto ca = std::make_shared<CAReductionKernel>(queue, state.input, nullptr, nullptr, false, "");
//   ca->process(frame, frame);  // in place: only the last pass writes the frame
//
// The kernel is a bilinear multi-pass kernel; its own launch makes the
// working copy.

#include <memory>
#include <string>

#include "vorlance/gpu/Command.h"
#include "vorlance/processor/MultiPassKernel.h"
#include "vorlance/state/State.h"

namespace vorlance::processor {

class CAReductionKernel : public MultiPassKernel {
public:
    // The textures may be empty and set before the first process().
    CAReductionKernel(const void* command_queue, const states::Input& state,
                      const std::shared_ptr<TextureHolder>& source, const std::shared_ptr<TextureHolder>& destination,
                      bool wait_until_completed, const std::string& library_path);
    ~CAReductionKernel() override;

    // Replaces the held copy of the input part (its ca_reduction is read).
    void update(const states::Input& state);
    const states::Input& get_state() const { return state_; }

    // The working copy of a source: at most basic_size lines, the other fields
    // the source's.
    static TextureDesc working_texture_desc(const std::shared_ptr<TextureHolder>& source, float basic_size);

    using Kernel::process;
    // The passes from the source into the destination; they may be one
    // texture. Without either it throws std::runtime_error.
    void process() override;

private:
    states::Input state_;
    std::shared_ptr<TextureHolder> working_;  // W: the downscaled source, later its local chroma
    std::shared_ptr<TextureHolder> blurred_;  // B
    std::shared_ptr<TextureHolder> mask_;     // M: the edges, then the fringe mask
    std::shared_ptr<Kernel> overlay_;
    std::shared_ptr<Kernel> reduction_;
};

}  // namespace vorlance::processor
