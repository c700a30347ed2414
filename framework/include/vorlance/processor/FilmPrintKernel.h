#pragma once
// The film print pass: the negative printed on print stock. The print model
// (a print exposure in stops read through measured exposure curves, a tonal
// contrast shaped by the print density, a colour density) depends on the look
// state alone, so it is baked once per state into a 65^3 print LUT
// ("kernel_film_print_lut", impl::FilmPrintKernelProfile); every frame then
// costs one trilinear lookup per pixel ("kernel_film_print"), mixed with the
// input by an opacity that grows with the distance of the settings from
// neutral.
//
//   FilmPrintKernel print(queue, state, nullptr, nullptr, false, "");
//   print.update(state);             // bakes the print LUT
//   print.process(frame, output);

#include <memory>
#include <string>

#include "vorlance/gpu/Command.h"
#include "vorlance/gpu/CommandEncoder.h"
#include "vorlance/gpu/Texture.h"
#include "vorlance/gpu/clut/CLut.h"
#include "vorlance/state/State.h"

namespace vorlance::processor {

namespace impl {

// Renders the 65^3 identity through the print model into the print LUT.
class FilmPrintKernelProfile : public Kernel {
public:
    static const std::string kernel_name;

    // Makes the identity and the print LUT (65^3 each, with the library's
    // default wait flag and the program's own module).
    FilmPrintKernelProfile(const void* command_queue, const State& state, bool wait_until_completed,
                           const std::string& library_path);
    ~FilmPrintKernelProfile() override;

    void update(const State& state) { state_ = state; }

    // Bakes the print LUT from the identity; the textures given to the
    // two-argument form are ignored.
    void process(const std::shared_ptr<TextureHolder>& source,
                 const std::shared_ptr<TextureHolder>& destination) override;
    void process() override;
    void setup(CommandEncoder& encoder) override;

    const std::shared_ptr<TextureHolder>& get_print_lut() const { return print_lut_->get_texture(); }

private:
    State state_;
    std::shared_ptr<CLut3DIdentity> identity_lut_;
    std::shared_ptr<CLut3DIdentity> print_lut_;
};

}  // namespace impl

class FilmPrintKernel : public Kernel {
public:
    static const std::string kernel_name;

    FilmPrintKernel(const void* command_queue, const State& state, const std::shared_ptr<TextureHolder>& source,
                    const std::shared_ptr<TextureHolder>& destination, bool wait_until_completed,
                    const std::string& library_path);
    ~FilmPrintKernel() override;

    // Takes the state and bakes the print LUT for it at once.
    void update(const State& state);

    // The first run after construction bakes the print LUT first.
    void process(const std::shared_ptr<TextureHolder>& source,
                 const std::shared_ptr<TextureHolder>& destination) override;
    void process() override;
    // Binds the print LUT and the opacity.
    void setup(CommandEncoder& encoder) override;

    // 1 with print film emulation; else min(1, ln(1 + 500 (|exposure / 3| +
    // |contrast| + |colour density|))) of the mapped settings: 0, the image
    // unchanged, when they are neutral.
    float opacity() const;

    const std::shared_ptr<TextureHolder>& get_print_lut() const { return profile_->get_print_lut(); }

private:
    bool lut_dirty_ = true;
    State state_;
    std::shared_ptr<impl::FilmPrintKernelProfile> profile_;
};

}  // namespace vorlance::processor
