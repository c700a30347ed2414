#pragma once
// The film saturation pass ("kernel_film_saturation"): every pixel blended
// between its grey value and its own colour by print_options.saturation.
// Within 0 .. 1 a channel x with grey y becomes y + s^2 (x - y); the output
// alpha is 1. The film stage chain hands it every new state through update
// and enables it with print_options.enabled or film_breath.enabled.

#include <memory>
#include <string>

#include "vorlance/gpu/Command.h"
#include "vorlance/gpu/CommandEncoder.h"
#include "vorlance/gpu/Texture.h"
#include "vorlance/processor/KernelState.h"

namespace vorlance::processor {

class FilmSaturationKernel : public Kernel, public KernelState<states::Print> {
public:
    static const std::string kernel_name;

    FilmSaturationKernel(const void* command_queue, const states::Print& state,
                         const std::shared_ptr<TextureHolder>& source,
                         const std::shared_ptr<TextureHolder>& destination, bool wait_until_completed,
                         const std::string& library_path);
    ~FilmSaturationKernel() override;

    // Binds level 0 (a pure grey base) and the mapped saturation.
    void setup(CommandEncoder& encoder) override;
};

}  // namespace vorlance::processor
