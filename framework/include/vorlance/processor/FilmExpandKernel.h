#pragma once
// The film expand pass ("kernel_film_expand"): a levels stretch between
// expand.blacks and expand.whites (each value / 100), blended with the input
// in the blend mode expand.value.mode by expand.value.impact; alpha is kept.
// A white point equal to the black point stretches to a step at the black
// point. The film stage chain hands it every new state through update and
// enables it with expand.enabled.

#include <memory>
#include <string>

#include "vorlance/gpu/Command.h"
#include "vorlance/gpu/CommandEncoder.h"
#include "vorlance/gpu/Texture.h"
#include "vorlance/processor/KernelState.h"

namespace vorlance::processor {

class FilmExpandKernel : public Kernel, public KernelState<states::Expand> {
public:
    static const std::string kernel_name;

    FilmExpandKernel(const void* command_queue, const states::Expand& state,
                     const std::shared_ptr<TextureHolder>& source, const std::shared_ptr<TextureHolder>& destination,
                     bool wait_until_completed, const std::string& library_path);
    ~FilmExpandKernel() override;

    void setup(CommandEncoder& encoder) override;
};

}  // namespace vorlance::processor
