/*
 * Applies a film print look through a 3D lookup table in two stages. FilmPrintKernelProfile bakes
 * the print settings into the table by running a shader over an identity table, and
 * FilmPrintKernel then runs the frame through it with a blend opacity. The table is baked when
 * update is called, or ahead of a frame while lut_dirty_ is set, so the frame pass finds it ready.
 */
#include "vorlance/processor/FilmPrintKernel.h"

#include <algorithm>
#include <cmath>
#include <cstdint>

#include "vorlance/framework/shaders/shared/FilmPrintParams"
#include "vorlance/gpu/Settings.h"

namespace vorlance::processor {

namespace impl {

const std::string FilmPrintKernelProfile::kernel_name = "kernel_film_print_lut";

// Both tables start as identities of the same size. identity_lut_ stays the input while print_lut_
// is overwritten by each bake, so a new bake starts from untouched colours and not from the last
// result.
FilmPrintKernelProfile::FilmPrintKernelProfile(const void* command_queue, const State& state, bool wait_until_completed,
                                               const std::string& library_path)
    : Kernel(command_queue, kernel_name, nullptr, nullptr, wait_until_completed, library_path),
      state_(state),
      identity_lut_(std::make_shared<CLut3DIdentity>(command_queue, VRLN_FILM_PRINT_LUT_SIZE,
                                                     default_wait_until_completed.load(), "")),
      print_lut_(std::make_shared<CLut3DIdentity>(command_queue, VRLN_FILM_PRINT_LUT_SIZE,
                                                  default_wait_until_completed.load(), "")) {}

FilmPrintKernelProfile::~FilmPrintKernelProfile() = default;

// The caller's textures are ignored, as this kernel works only between its own two tables.
void FilmPrintKernelProfile::process(const std::shared_ptr<TextureHolder>& source,
                                     const std::shared_ptr<TextureHolder>& destination) {
    (void)source;
    (void)destination;
    Kernel::process(identity_lut_->get_texture(), print_lut_->get_texture());
}

void FilmPrintKernelProfile::process() {
    set_source(identity_lut_->get_texture());
    set_destination(print_lut_->get_texture());
    Kernel::process();
}

void FilmPrintKernelProfile::setup(CommandEncoder& encoder) {
    const states::Print& print = state_.print_options;
    encoder.set(print.exposure, VRLN_FilmPrintLut_effective_exposure);
    encoder.set(print.print_film_emulation, VRLN_FilmPrintLut_print_film_emulation);
    encoder.set(print.tonal_contrast.mapped(), VRLN_FilmPrintLut_effective_contrast);
    encoder.set(print.print_density, VRLN_FilmPrintLut_print_density);
    encoder.set(print.color_density.mapped(), VRLN_FilmPrintLut_color_density);
    encoder.set(static_cast<int>(print.print_model), VRLN_FilmPrintLut_model);
}

}  // namespace impl

const std::string FilmPrintKernel::kernel_name = "kernel_film_print";

// profile_ is built from state_, and members are initialised in the order the class declares them,
// so state_ has to be declared first.
FilmPrintKernel::FilmPrintKernel(const void* command_queue, const State& state,
                                 const std::shared_ptr<TextureHolder>& source,
                                 const std::shared_ptr<TextureHolder>& destination, bool wait_until_completed,
                                 const std::string& library_path)
    : Kernel(command_queue, kernel_name, source, destination, wait_until_completed, library_path),
      state_(state),
      profile_(
          std::make_shared<impl::FilmPrintKernelProfile>(command_queue, state_, wait_until_completed, library_path)) {}

FilmPrintKernel::~FilmPrintKernel() = default;

// Bakes at once and does not wait for the next frame, so profile_ needs the new state before its
// process runs.
void FilmPrintKernel::update(const State& state) {
    state_ = state;
    profile_->update(state_);
    profile_->process();
    lut_dirty_ = false;
}

void FilmPrintKernel::process(const std::shared_ptr<TextureHolder>& source,
                              const std::shared_ptr<TextureHolder>& destination) {
    if (lut_dirty_) {
        profile_->process();
        lut_dirty_ = false;
    }
    Kernel::process(source, destination);
}

void FilmPrintKernel::process() {
    if (lut_dirty_) {
        profile_->process();
        lut_dirty_ = false;
    }
    Kernel::process();
}

// Grows from 0 at neutral settings and soon reaches 1: an exposure of 0.003 alone gives a
// deviation of 0.001 and ln(1.5), about 0.41, while from a deviation of about 0.0035 on the result
// is capped. With print film emulation on, the other settings do not matter and the result is 1.
float FilmPrintKernel::opacity() const {
    const states::Print& print = state_.print_options;
    if (print.print_film_emulation) return 1.0f;
    const float deviation = std::fabs(print.exposure / 3.0f) + std::fabs(print.tonal_contrast.mapped()) +
                            std::fabs(print.color_density.mapped());
    return std::min(1.0f, std::log(1.0f + 500.0f * deviation));
}

void FilmPrintKernel::setup(CommandEncoder& encoder) {
    encoder.set(profile_->get_print_lut(), VRLN_FilmPrint_DLut);
    encoder.set(opacity(), VRLN_FilmPrint_opacity);
}

}  // namespace vorlance::processor
