#pragma once
// The film profile passes: a film or print-media profile's three LUTs (the
// stock under-exposed, normally exposed and over-exposed) applied to every
// pixel ("kernel_vorlance_film_profile"), blended by the exposure offset
// iso_index, with the optional input compression and its expansion, the
// optional paper compensation and an opacity. The LUTs come from the
// process's profile LUT source (ProfileLuts.h), whose film profiles both
// passes share. Without a profile of three LUTs a pass copies its source
// unchanged.
//
// FilmProfileKernel applies the look state's negative (`film`),
// FilmPrintProfileKernel its print stock (`print_options.print_media`), which
// never compresses whatever the state says. The film chain runs the film
// profile pass directly after the normalisation pass and the print profile
// pass directly after it.

#include <cstdint>
#include <memory>
#include <string>

#include "vorlance/gpu/Command.h"
#include "vorlance/gpu/CommandEncoder.h"
#include "vorlance/gpu/StreamSpace.h"
#include "vorlance/gpu/Texture.h"
#include "vorlance/processor/ProfileLuts.h"
#include "vorlance/state/State.h"

namespace vorlance::processor {

class FilmBaseProfileKernel : public Kernel {
public:
    // The device kernel every instance runs.
    static const std::string kernel_name;
    // The LUT type both passes ask the source for: a 3D LUT.
    static constexpr int32_t lut_type_3d = CLut::lut_3d;

    // Takes the profile through update(). The textures may be empty and set
    // before the first process().
    FilmBaseProfileKernel(const void* command_queue, const states::FilmProfile& profile, const StreamSpace& space,
                          int32_t lut_type, const std::shared_ptr<TextureHolder>& source,
                          const std::shared_ptr<TextureHolder>& destination, bool wait_until_completed,
                          const std::string& library_path);
    ~FilmBaseProfileKernel() override;

    // Keeps copies of the profile settings and the input space and fetches
    // the profile's LUTs for them from the source; an empty, missing or
    // unreadable profile leaves none (the source logs why).
    void update(const states::FilmProfile& profile, const StreamSpace& space, int32_t lut_type);

    // The profile applied when it holds its under, normal and over LUTs, or,
    // without them, a plain copy.
    using Kernel::process;
    void process() override;
    // Binds the three LUTs (those present) and the stage's scalars.
    void setup(CommandEncoder& encoder) override;

    const states::FilmProfile& get_profile() const { return profile_; }
    const StreamSpace& get_space() const { return space_; }
    int32_t get_lut_type() const { return lut_type_; }
    // The profile's LUTs; empty when none could be had.
    const std::shared_ptr<const ProfileLuts>& get_film_profile() const { return film_profile_; }
    // Whether process() applies a profile: false when the last update found
    // no profile of three LUTs, and the pass would give its source back.
    bool applies_profile() const;

    // exp(-0.5 (2 iso_index)^2): 1 at 0 stops, e^-0.5 at +-0.5, e^-2 at +-1.
    static float mixing_opacity(float iso_index);

private:
    states::FilmProfile profile_;
    StreamSpace space_;
    int32_t lut_type_ = lut_type_3d;
    std::shared_ptr<const ProfileLuts> film_profile_;
    // The under, normal and over LUTs of film_profile_, those it holds.
    std::shared_ptr<CLutTransform> luts_[3];
};

class FilmProfileKernel : public FilmBaseProfileKernel {
public:
    FilmProfileKernel(const void* command_queue, const State& state, const std::shared_ptr<TextureHolder>& source,
                      const std::shared_ptr<TextureHolder>& destination, bool wait_until_completed,
                      const std::string& library_path);

    // The state's `film` for its input space.
    using FilmBaseProfileKernel::update;
    void update(const State& state);
};

class FilmPrintProfileKernel : public FilmBaseProfileKernel {
public:
    FilmPrintProfileKernel(const void* command_queue, const State& state, const std::shared_ptr<TextureHolder>& source,
                           const std::shared_ptr<TextureHolder>& destination, bool wait_until_completed,
                           const std::string& library_path);

    // The state's print media for its input space, with compression off.
    using FilmBaseProfileKernel::update;
    void update(const State& state);

    // The print media part as the pass applies it.
    static states::FilmProfile print_media_of(const State& state);
};

}  // namespace vorlance::processor
