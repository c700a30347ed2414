#pragma once
// The film compression pass: bright regions pushed towards a white point along
// a power curve, as a whole colour or as luminosity only, faded in by a
// bell-shaped highlight mask ("kernel_vorlance_film_compression"). The output
// alpha is always 1. The film stage chain hands it every new state through
// update() and enables it with film_compression.enabled.

#include <memory>
#include <string>

#include "vorlance/gpu/Command.h"
#include "vorlance/gpu/CommandEncoder.h"
#include "vorlance/gpu/Texture.h"
#include "vorlance/state/State.h"

namespace vorlance::processor {

class FilmCompression : public Kernel {
public:
    static const std::string kernel_name;

    // Keeps a copy of the film_compression part. The textures may be empty
    // and set before the first process().
    FilmCompression(const void* command_queue, const states::FilmCompression& options,
                    const std::shared_ptr<TextureHolder>& source, const std::shared_ptr<TextureHolder>& destination,
                    bool wait_until_completed, const std::string& library_path);
    ~FilmCompression() override;

    // Replaces the kept film_compression part.
    void update(const states::FilmCompression& options);
    const states::FilmCompression& get_options() const { return options_; }

    // Binds: highlights_tone = impact mapped to 0 .. 1, highlights_threshold =
    // range mapped to 0 .. 0.9, white_point = its value / 100,
    // preserve_saturation = color_density mapped to 0 .. 1.
    void setup(CommandEncoder& encoder) override;

private:
    states::FilmCompression options_;
};

}  // namespace vorlance::processor
