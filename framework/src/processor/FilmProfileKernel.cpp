/*
 * Applies a film profile held as three lookup tables: under, normal and over. In the base class,
 * update stores the settings and fetches the tables through a keyed cache, process runs the
 * profile shader if all three are there and copies the frame otherwise, and setup binds the tables
 * with the blend values. FilmProfileKernel and FilmPrintProfileKernel feed it different profiles
 * from the same state.
 */
#include "vorlance/processor/FilmProfileKernel.h"

#include <cmath>

#include "ProfileKey.h"
#include "vorlance/foundation/BuiltinData.h"
#include "vorlance/framework/shaders/shared/FilmProfileParams"

namespace vorlance::processor {

const std::string FilmBaseProfileKernel::kernel_name = "kernel_vorlance_film_profile";

FilmBaseProfileKernel::FilmBaseProfileKernel(const void* command_queue, const states::FilmProfile& profile,
                                             const StreamSpace& space, int32_t lut_type,
                                             const std::shared_ptr<TextureHolder>& source,
                                             const std::shared_ptr<TextureHolder>& destination,
                                             bool wait_until_completed, const std::string& library_path)
    : Kernel(command_queue, kernel_name, source, destination, wait_until_completed, library_path) {
    // Fetches the tables during construction, so the kernel can process without a separate update
    // call.
    update(profile, space, lut_type);
}

FilmBaseProfileKernel::~FilmBaseProfileKernel() = default;

void FilmBaseProfileKernel::update(const states::FilmProfile& profile, const StreamSpace& space, int32_t lut_type) {
    // Assignment, so that the reference's id_hash is that of its id.
    profile_ = profile;
    space_ = space;
    lut_type_ = lut_type;
    const std::string path = profile_.profile.full_path();
    // A null key means there are no tables to fetch for this path, which leaves film_profile_ and
    // all of luts_ null and makes process copy the frame.
    const auto* key = detail::profile_key_for("Film Profile Cache", path, profile_lut_key());
    film_profile_ = key ? profile_lut_source().film_luts(get_command_queue(), path, profile_.profile.cache_dir(), *key,
                                                         space_, lut_type_)
                        : nullptr;
    // Every slot is assigned on each update, so tables of an earlier profile cannot survive when
    // the new one yields none.
    for (std::size_t i = 0; i < 3; ++i) luts_[i] = film_profile_ ? film_profile_->lut(i) : nullptr;
}

// A Gaussian in iso_index, equal to exp(-2 x^2): 1 at index 0, about 0.61 at 0.5 or -0.5, and
// about 0.14 at 1.
float FilmBaseProfileKernel::mixing_opacity(float iso_index) {
    const float spread = 2.0f * iso_index;
    return std::exp(-0.5f * spread * spread);
}

// All or nothing: the shader takes three tables, so a single missing one counts as no profile.
bool FilmBaseProfileKernel::applies_profile() const {
    return luts_[0] && luts_[1] && luts_[2];
}

void FilmBaseProfileKernel::process() {
    if (applies_profile()) {
        Kernel::process();
        return;
    }
    // The destination still has to receive the frame when there is no usable profile, or whatever
    // reads it next would see old pixels.
    PassKernel(get_command_queue(), get_source(), get_destination(), get_wait_completed(), std::string()).process();
}

void FilmBaseProfileKernel::setup(CommandEncoder& encoder) {
    // The order has to follow the indices of luts_, as entry i names the slot for table i.
    const int slots[] = {VRLN_FilmProfile_under, VRLN_FilmProfile_normal, VRLN_FilmProfile_over};
    for (std::size_t i = 0; i < 3; ++i) {
        if (luts_[i]) encoder.set(luts_[i]->get_texture(), slots[i]);
    }
    encoder.set(profile_.opacity.mapped(), VRLN_FilmProfile_opacity);
    encoder.set(profile_.iso_index, VRLN_FilmProfile_iso_index);
    encoder.set(mixing_opacity(profile_.iso_index), VRLN_FilmProfile_mixing_opacity);
    encoder.set(static_cast<uint32_t>(profile_.compression_enabled ? 1 : 0), VRLN_FilmProfile_compression_enabled);
    encoder.set(profile_.compression_impact.mapped(), VRLN_FilmProfile_compression_impact);
    encoder.set(static_cast<uint32_t>(profile_.compensate_paper ? 1 : 0), VRLN_FilmProfile_compensate_paper);
}

FilmProfileKernel::FilmProfileKernel(const void* command_queue, const State& state,
                                     const std::shared_ptr<TextureHolder>& source,
                                     const std::shared_ptr<TextureHolder>& destination, bool wait_until_completed,
                                     const std::string& library_path)
    : FilmBaseProfileKernel(command_queue, state.film, state.input.space, lut_type_3d, source, destination,
                            wait_until_completed, library_path) {}

void FilmProfileKernel::update(const State& state) {
    FilmBaseProfileKernel::update(state.film, state.input.space, lut_type_3d);
}

// Changes a copy, so the caller's state keeps its own compression setting. The constructor and
// update both go through here, which keeps compression off for the print media.
states::FilmProfile FilmPrintProfileKernel::print_media_of(const State& state) {
    states::FilmProfile media = state.print_options.print_media;
    media.compression_enabled = false;
    return media;
}

// The print media goes to the base with compression already off, so the
// constructor consults the cache once, as every later update does.
FilmPrintProfileKernel::FilmPrintProfileKernel(const void* command_queue, const State& state,
                                               const std::shared_ptr<TextureHolder>& source,
                                               const std::shared_ptr<TextureHolder>& destination,
                                               bool wait_until_completed, const std::string& library_path)
    : FilmBaseProfileKernel(command_queue, print_media_of(state), state.input.space, lut_type_3d, source, destination,
                            wait_until_completed, library_path) {}

void FilmPrintProfileKernel::update(const State& state) {
    FilmBaseProfileKernel::update(print_media_of(state), state.input.space, lut_type_3d);
}

}  // namespace vorlance::processor
