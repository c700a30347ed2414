#pragma once
// The pop-up list controllers built from outside data: the input sources and
// the user's camera profiles, the film profiles, the print media, the GPU
// devices and the film gates. Each is built once, at global set-up, and never
// rebuilt while the plug-in stays loaded: profiles the profile fetcher
// installs later appear after the host has loaded the plug-in again.
//
// Every list registers its items joined by join_popup_items (Controls.h), so
// a caption holding '|' cannot add an item and shift the later ones onto the
// wrong profiles. Pop-up values count from 1; a setter given a value outside
// its list leaves the State as it is (a project saved with more profiles
// delivers such values).
//
// A profile record whose local_path would lead out of the user container is
// not listed (and logged): choosing it could only point the profile readers
// at a file of someone else's choosing.

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "vorlance/plugin/Controls.h"
#include "vorlance/user/PrintMediaList.h"
#include "vorlance/user/camera/ProfileInfo.h"
#include "vorlance/user/film/ProfileInfo.h"

namespace vorlance::platform {
class User;
}

namespace vorlance::plugin {

// The Source list (always these seven, the last the camera input) and the
// user's camera profiles: every profile of the camera catalogue, vendor by
// vendor and model by model in the catalogue's order, shown as
// "<vendor caption> / <model caption> / <profile caption>" after the first
// item "Camera not selected". Without a user there are no cameras.
class InputControls final : public InputControlsProtocol {
public:
    explicit InputControls(std::shared_ptr<platform::User> user);

    std::string source_items() const override;
    int32_t source_count() const override;
    std::string camera_items() const override;
    int32_t camera_count() const override;
    bool camera_profiles_unreadable() const override { return cameras_unreadable_; }
    // Copies the source whole into input.space; for a source other than the
    // camera input the camera profile is marked absent and film compression
    // turned on.
    void set_input_source(State& state, int32_t index) const override;
    // 0 ("Camera not selected"): the camera profile absent, film compression
    // on, no exposure compensation. k >= 1: the k-th camera profile in the
    // user's camera folders, present, film compression off.
    void set_input_camera(State& state, int32_t index) const override;
    // The compensation is the value over the exposure's delimiter, only for
    // the camera input with a camera profile present.
    void set_input_exposure_comp(State& state, float value) const override;

    const std::vector<states::StreamSpace>& sources() const { return sources_; }
    const std::vector<camera::ProfileInfo>& cameras() const { return cameras_; }

private:
    std::shared_ptr<platform::User> user_;
    std::vector<states::StreamSpace> sources_;
    std::vector<camera::ProfileInfo> cameras_;
    std::vector<std::string> camera_items_;
    bool cameras_unreadable_ = false;
};

// The user's film profiles in the film storage's order, those whose record
// can be read; the default item is the last one whose id is
// default_film_profile_id() ("kodak-vision3-250d"), else 1.
class FilmControls final : public FilmControlsProtocol {
public:
    explicit FilmControls(std::shared_ptr<platform::User> user);

    std::string profile_items() const override;
    int32_t profile_count() const override;
    int32_t default_index() const override;
    bool profiles_unreadable() const override { return unreadable_; }
    // film.profile: the profile's id, its hash and local path, the user's
    // film cache folder and the container folder; its is_exist stays.
    void set_film_profile(State& state, int32_t index) const override;

    const std::vector<common::profile::ProfileInfo>& profiles() const { return profiles_; }

private:
    std::shared_ptr<platform::User> user_;
    std::vector<common::profile::ProfileInfo> profiles_;
    int32_t default_index_ = 1;
    bool unreadable_ = false;
};

// The print media: the process-wide print-media list, first brought up to
// date with the user's print profiles when the print storage lists any
// (print::sync_print_media_list), then copied.
class PrintControls final : public PrintControlsProtocol {
public:
    explicit PrintControls(std::shared_ptr<platform::User> user);

    std::string profile_items() const override;
    int32_t profile_count() const override;
    // Resolves the medium's id into print_options.print_media
    // (resolve_print_media); without a user nothing is written.
    void set_print_profile(State& state, int32_t index) const override;

    const std::vector<print::PrintMediaItem>& items() const { return items_; }

private:
    std::shared_ptr<platform::User> user_;
    std::vector<print::PrintMediaItem> items_;
};

// The names of the GPU devices of the program's device cache, with its
// default device-type mask and in its order ("unknown" for an empty handle).
// A cache that cannot be made is logged and lists nothing.
std::vector<std::string> gpu_device_names();

// The Device pop-up: one item per device name.
class DeviceControls final : public DeviceControlsProtocol {
public:
    explicit DeviceControls(std::vector<std::string> names);

    std::string device_items() const override;
    int32_t device_count() const override;

private:
    std::vector<std::string> names_;
};

// The id hashes of the gate catalogue's definitions in its order: all of them
// for an empty filter, else those whose tags hold one of the filter's values.
std::vector<uint64_t> list_gate_definitions(const std::vector<int32_t>& filter);

// The four overscan pop-ups: every gate of the gate catalogue (default item
// the catalogue's default gate), the shapes of the default gate (whatever
// gate is chosen; default item 1), and the fixed perforation modes and film
// orientations (default item 1 each). The setters take the pop-up value
// itself.
class OverscanControls final : public OverscanControlsProtocol {
public:
    struct Entry {
        std::string caption;
        std::string id;
    };

    // `reset_gate_cache` runs each time the overscan is switched off for a
    // frame (the gate cache starts again from new frame choices).
    explicit OverscanControls(std::function<void()> reset_gate_cache = {});

    std::string gate_type_items() const override;
    int32_t gate_type_count() const override;
    std::string gate_shape_items() const override;
    int32_t gate_shape_count() const override;
    std::string perforation_mode_items() const override;
    int32_t perforation_mode_count() const override;
    std::string film_orientation_items() const override;
    int32_t film_orientation_count() const override;
    int32_t default_gate_type() const override { return default_gate_type_; }
    int32_t default_gate_shape() const override { return 1; }
    int32_t default_perforation_mode() const override { return 1; }
    int32_t default_film_orientation() const override { return 1; }
    void set_overscan_gate_type(State& state, int32_t item) const override;
    void set_overscan_gate_shape(State& state, int32_t item) const override;
    void set_overscan_perforation_mode(State& state, int32_t item) const override;
    void set_overscan_film_orientation(State& state, int32_t item) const override;
    void set_overscan_enabled(State& state, bool on) const override;

    const std::vector<Entry>& gate_types() const { return gate_types_; }
    const std::vector<Entry>& gate_shapes() const { return gate_shapes_; }

private:
    std::function<void()> reset_gate_cache_;
    std::vector<Entry> gate_types_;
    std::vector<Entry> gate_shapes_;
    int32_t default_gate_type_ = 1;
};

// Sets every factory of controller_factories() that is not set yet to make
// the controllers above (a factory a test or a fixture set is kept). The
// overscan controller gets `reset_gate_cache`: a module that renders hands in
// the reset of its process-wide gate cache, one that does not has none.
void install_list_factories(std::function<void()> reset_gate_cache = {});

}  // namespace vorlance::plugin
