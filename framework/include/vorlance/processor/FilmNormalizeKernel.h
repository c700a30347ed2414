#pragma once
// The film normalize pass: re-encodes every pixel between the Rec.709 and the
// sRGB transfer curves ("kernel_vorlance_clut_normalize"). The film stage
// chain runs it with direction false just before the film profile pass, which
// then receives sRGB-encoded values in place of Rec.709-encoded ones.

#include <memory>
#include <string>

#include "vorlance/gpu/Command.h"
#include "vorlance/gpu/CommandEncoder.h"
#include "vorlance/gpu/Texture.h"

namespace vorlance::processor {

class FilmNormalizeKernel : public Kernel {
public:
    // The device kernel every instance runs.
    static const std::string kernel_name;

    // direction false: Rec.709 decode, then sRGB encode; true: Rec.709 encode,
    // then sRGB decode (not the inverse of false). The textures may be empty
    // and set before the first process().
    FilmNormalizeKernel(const void* command_queue, const std::shared_ptr<TextureHolder>& source,
                        const std::shared_ptr<TextureHolder>& destination, bool direction, bool wait_until_completed,
                        const std::string& library_path);
    ~FilmNormalizeKernel() override;

    bool get_direction() const { return direction_; }

    // Binds the direction; the textures and the launch are Kernel::process's.
    void setup(CommandEncoder& encoder) override;

private:
    bool direction_;
};

}  // namespace vorlance::processor
