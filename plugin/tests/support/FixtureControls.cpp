/*
 * Builds list controllers from nothing but a ListSizes and plugs them into controller_factories().
 * Each constructor fills parallel vectors of labels, ids and paths; the item and count methods
 * serve the labels, and the setters use the chosen position to copy the matching id into a State.
 * The controllers hold no State of their own, so their setters work only on the one passed in.
 * Input, Film and Print take positions from 0, while Overscan takes popup items from 1. The one
 * thing shared by the whole process is the counter behind gate_cache_resets().
 */
#include "FixtureControls.h"

#include <string>
#include <vector>

#include "vorlance/foundation/Error.h"

namespace vorlance::plugin::fixtures {

namespace {

// Numbers from 1, so numbered("Film ", 2) gives "Film 1" and "Film 2". A count of 0 or below gives
// an empty list, which the Input constructor relies on when it passes sizes.sources - 1.
std::vector<std::string> numbered(const char* prefix, int32_t count) {
    std::vector<std::string> items;
    for (int32_t k = 1; k <= count; ++k) items.push_back(format_string("%s%d", prefix, k));
    return items;
}

// The sign is tested before the cast, because a negative index turned into size_t would become a
// huge number. With size 0 every index is refused.
bool in(int64_t index, size_t size) {
    return index >= 0 && size_t(index) < size;
}

class Input : public InputControlsProtocol {
public:
    explicit Input(const ListSizes& sizes) {
        // The camera entry is counted in sizes.sources: 7 gives "Source 1" to "Source 6" and then
        // "Choose Camera". A size of 1 leaves only the camera entry, and 0 leaves the list empty.
        sources_ = numbered("Source ", sizes.sources - 1);
        if (sizes.sources > 0) sources_.push_back("Choose Camera");
        for (size_t k = 0; k < sources_.size(); ++k) {
            states::StreamSpace space;
            space.id = format_string("source-%zu", k + 1);
            space.name = sources_[k];
            // The last position decides the camera type, not the label, so "Choose Camera" has to
            // stay at the end of sources_. With 7 sources that is k = 6, id "source-7".
            space.type = k + 1 == sources_.size() ? states::VRLN_Camera : states::VRLN_ColorSpace;
            spaces_.push_back(space);
        }
        cameras_ = numbered("Vendor / Model / Camera ", sizes.cameras);
        // This extra entry makes cameras_ one longer than camera_ids_ and camera_paths_.
        // camera_count() is therefore 1 even when no camera is configured, and the setter has to
        // subtract 1 to reach an id.
        cameras_.insert(cameras_.begin(), "Camera not selected");
        camera_ids_ = numbered("camera-", sizes.cameras);
        camera_paths_ = numbered("/LUTs/camera/", sizes.cameras);
    }
    std::string source_items() const override { return join_popup_items(sources_); }
    int32_t source_count() const override { return int32_t(sources_.size()); }
    std::string camera_items() const override { return join_popup_items(cameras_); }
    int32_t camera_count() const override { return int32_t(cameras_.size()); }
    // The index counts from 0. Picking the camera source replaces only the space: the camera
    // profile and film compression stay as they were until set_input_camera decides them.
    void set_input_source(State& state, int32_t index) const override {
        if (!in(index, spaces_.size())) return;
        state.input.space = spaces_[size_t(index)];
        if (state.input.space.type != states::VRLN_Camera) {
            state.input.camera.profile.is_exist = false;
            state.film.compression_enabled = true;
        }
    }
    void set_input_camera(State& state, int32_t index) const override {
        if (!in(index, cameras_.size())) return;
        if (index == 0) {
            state.input.camera.profile.is_exist = false;
            state.film.compression_enabled = true;
            state.input.camera.exposure.compensation = 0.f;
            return;
        }
        // Index 0 has returned above, so the subtraction cannot go below 0. Index 2 is the label
        // "Vendor / Model / Camera 2" and takes element 1, "camera-2".
        state.input.camera.profile.assign_id_and_path(camera_ids_[size_t(index) - 1], camera_paths_[size_t(index) - 1]);
        state.input.camera.profile.is_exist = true;
        state.film.compression_enabled = false;
    }
    void set_input_exposure_comp(State& state, float value) const override {
        // Depends on what set_input_source and set_input_camera wrote earlier, so those two have
        // to run first; otherwise the value is dropped and the old compensation stays.
        if (state.input.space.type != states::VRLN_Camera || !state.input.camera.profile.is_exist) return;
        state.input.camera.exposure.compensation = value / state.input.camera.exposure.delim;
    }

private:
    std::vector<std::string> sources_;
    std::vector<states::StreamSpace> spaces_;
    std::vector<std::string> cameras_;
    std::vector<std::string> camera_ids_;
    std::vector<std::string> camera_paths_;
};

class Film : public FilmControlsProtocol {
public:
    explicit Film(const ListSizes& sizes)
        : films_(numbered("Film ", sizes.films)),
          ids_(numbered("film-", sizes.films)),
          paths_(numbered("/LUTs/film/", sizes.films)),
          default_(sizes.film_default) {}
    std::string profile_items() const override { return join_popup_items(films_); }
    int32_t profile_count() const override { return int32_t(films_.size()); }
    // Handed back exactly as given in ListSizes, without being compared with the number of films.
    int32_t default_index() const override { return default_; }
    void set_film_profile(State& state, int32_t index) const override {
        if (!in(index, films_.size())) return;
        state.film.profile.assign_id_and_path(ids_[size_t(index)], paths_[size_t(index)]);
    }

private:
    std::vector<std::string> films_;
    std::vector<std::string> ids_;
    std::vector<std::string> paths_;
    int32_t default_;
};

class Print : public PrintControlsProtocol {
public:
    explicit Print(const ListSizes& sizes)
        : prints_(numbered("Print ", sizes.prints)), ids_(numbered("print-", sizes.prints)) {}
    std::string profile_items() const override { return join_popup_items(prints_); }
    int32_t profile_count() const override { return int32_t(prints_.size()); }
    void set_print_profile(State& state, int32_t index) const override {
        // Returning here also leaves iso_index alone, so an index outside the list changes neither
        // the id nor the target white.
        if (!in(index, prints_.size())) return;
        state.print_options.print_media.profile.id = ids_[size_t(index)];
        // A medium brings its own target white; the slider is written after it.
        state.print_options.print_media.iso_index = 1.5f;
    }

private:
    std::vector<std::string> prints_;
    std::vector<std::string> ids_;
};

class Device : public DeviceControlsProtocol {
public:
    explicit Device(const ListSizes& sizes) : devices_(numbered("Device ", sizes.devices)) {}
    std::string device_items() const override { return join_popup_items(devices_); }
    int32_t device_count() const override { return int32_t(devices_.size()); }

private:
    std::vector<std::string> devices_;
};

// Gate types and shapes come from the generated lists, while perforation modes and orientations
// come from the option tables in states. The setters take popup items, which start at 1, unlike
// the indices of Input, Film and Print.
class Overscan : public OverscanControlsProtocol {
public:
    explicit Overscan(const ListSizes& sizes)
        : gates_(numbered("Gate ", sizes.gates)),
          gate_ids_(numbered("gate-", sizes.gates)),
          shapes_(numbered("Shape ", sizes.shapes)),
          shape_ids_(numbered("shape-", sizes.shapes)) {}
    std::string gate_type_items() const override { return join_popup_items(gates_); }
    int32_t gate_type_count() const override { return int32_t(gates_.size()); }
    std::string gate_shape_items() const override { return join_popup_items(shapes_); }
    int32_t gate_shape_count() const override { return int32_t(shapes_.size()); }
    std::string perforation_mode_items() const override {
        return join_popup_items(states::perforation_mode_options().labels);
    }
    // A literal beside labels that come from the states table: if that table changes length, this
    // number has to be changed by hand. The same holds for film_orientation_count().
    int32_t perforation_mode_count() const override { return 3; }
    std::string film_orientation_items() const override {
        return join_popup_items(states::film_orientation_options().labels);
    }
    int32_t film_orientation_count() const override { return 2; }
    // An item number, not an index. With the usual 3 gates it is 2, which set_overscan_gate_type
    // turns into "gate-2"; with fewer than two gates it falls back to 1.
    int32_t default_gate_type() const override { return gates_.size() >= 2 ? 2 : 1; }
    int32_t default_gate_shape() const override { return 1; }
    int32_t default_perforation_mode() const override { return 1; }
    int32_t default_film_orientation() const override { return 1; }
    void set_overscan_gate_type(State& state, int32_t item) const override {
        // Widening to 64 bits before subtracting keeps the lowest int32_t value from overflowing;
        // it becomes a negative index that in() refuses. Item 0 becomes -1 and is refused as well.
        if (in(int64_t(item) - 1, gate_ids_.size())) state.overscan.id = gate_ids_[size_t(item) - 1];
    }
    void set_overscan_gate_shape(State& state, int32_t item) const override {
        if (in(int64_t(item) - 1, shape_ids_.size())) state.overscan.gate_shape_id = shape_ids_[size_t(item) - 1];
    }
    void set_overscan_perforation_mode(State& state, int32_t item) const override {
        // An item for which option_value gives no value leaves the current mode in place.
        if (const auto mode = option_value(states::perforation_mode_options(), item))
            state.overscan.perforation_mode = *mode;
    }
    void set_overscan_film_orientation(State& state, int32_t item) const override {
        if (const auto orientation = option_value(states::film_orientation_options(), item))
            state.overscan.film_orientation = *orientation;
    }
    void set_overscan_enabled(State& state, bool on) const override {
        state.overscan.enabled = on;
        // Counts every call that passes false, even if overscan was already off; switching it on
        // adds nothing.
        if (!on) ++gate_cache_resets();
    }

private:
    std::vector<std::string> gates_;
    std::vector<std::string> gate_ids_;
    std::vector<std::string> shapes_;
    std::vector<std::string> shape_ids_;
};

}  // namespace

// The count lives as long as the process and nothing here sets it back, so a test should compare
// with the value it read beforehand or store 0 through the reference.
std::atomic<int>& gate_cache_resets() {
    static std::atomic<int> count{0};
    return count;
}

// The lambdas hold their own copy of sizes, so they stay usable after the caller's object is gone.
// The user argument is ignored by the doubles, and expand makes the plug-in's own ExpandControls
// instead of a double.
void install_fixture_factories(const ListSizes& sizes) {
    ControllerFactories& f = controller_factories();
    f.input = [sizes](const std::shared_ptr<platform::User>&) { return std::make_unique<Input>(sizes); };
    f.film = [sizes](const std::shared_ptr<platform::User>&) { return std::make_unique<Film>(sizes); };
    f.print = [sizes](const std::shared_ptr<platform::User>&) { return std::make_unique<Print>(sizes); };
    f.expand = [] { return std::make_unique<ExpandControls>(); };
    f.device = [sizes] { return std::make_unique<Device>(sizes); };
    f.overscan = [sizes] { return std::make_unique<Overscan>(sizes); };
}

}  // namespace vorlance::plugin::fixtures
