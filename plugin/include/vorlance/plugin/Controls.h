#pragma once
// The plug-in's process-wide controllers: the objects that hold the pop-up
// lists the parameter set registers and that turn a pop-up's or a slider's
// value into the look state. Global set-up creates all sixteen in a fixed
// order and global set-down deletes them; in between they are only read, by
// the parameter set-up, the control rules and every render, without a lock.
//
// Six controllers hold lists built from outside data: the input sources and
// the user's camera profiles, the film profiles, the print media, the expand
// modes, the GPU devices and the film gates. They are reached through the
// protocols below, and made by the factories of controller_factories(); a
// factory that is not set makes no controller. A missing controller reads as
// an empty list: its pop-up is registered with no items (the camera and film
// pop-ups with their "Load profiles & restart plugin" fallback), and its
// setters are not called, so the State keeps its defaults.
//
// Four controllers hold no data (colour head, vignette, monitor and output,
// LUT export); the parameter table's rows write their controls' values.

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "vorlance/plugin/ToolProfiles.h"
#include "vorlance/state/State.h"

namespace vorlance::platform {
class User;
}

namespace vorlance::plugin {

// A pop-up's items as the host takes them: the texts with " | " between
// neighbours. The host splits the text at every '|', so a '|' inside an item
// (a downloaded caption can hold one) becomes '/', and an empty item keeps
// its place; either way item k of the host's list is item k of ours.
std::string join_popup_items(const std::vector<std::string>& items);

// The value of item `item` (counted from 1) of a fixed list, or nothing for
// an item outside it.
std::optional<int> option_value(const states::OptionList& list, int64_t item);

// The Source and Camera pop-ups. Setters take the pop-up value minus 1.
class InputControlsProtocol {
public:
    virtual std::string source_items() const = 0;
    // The last source is the camera input.
    virtual int32_t source_count() const = 0;
    // "Camera not selected", then one item per camera profile.
    virtual std::string camera_items() const = 0;
    virtual int32_t camera_count() const = 0;
    // The camera profile database could not be read (so an empty list does
    // not mean that none is installed).
    virtual bool camera_profiles_unreadable() const { return false; }
    virtual void set_input_source(State& state, int32_t index) const = 0;
    virtual void set_input_camera(State& state, int32_t index) const = 0;
    // The exposure compensation slider's value.
    virtual void set_input_exposure_comp(State& state, float value) const = 0;
    virtual ~InputControlsProtocol() = default;
};

// The film Profile pop-up.
class FilmControlsProtocol {
public:
    virtual std::string profile_items() const = 0;
    virtual int32_t profile_count() const = 0;
    virtual int32_t default_index() const = 0;
    // The film profile database could not be read.
    virtual bool profiles_unreadable() const { return false; }
    virtual void set_film_profile(State& state, int32_t index) const = 0;
    virtual ~FilmControlsProtocol() = default;
};

// The print Profile pop-up.
class PrintControlsProtocol {
public:
    virtual std::string profile_items() const = 0;
    virtual int32_t profile_count() const = 0;
    virtual void set_print_profile(State& state, int32_t index) const = 0;
    virtual ~PrintControlsProtocol() = default;
};

// The expand Profile pop-up.
class ExpandControlsProtocol {
public:
    virtual std::string profile_items() const = 0;
    virtual int32_t profile_count() const = 0;
    virtual void set_expand_profile(State& state, int32_t index) const = 0;
    virtual ~ExpandControlsProtocol() = default;
};

// The Device pop-up; its value minus 1 is read by the render paths.
class DeviceControlsProtocol {
public:
    virtual std::string device_items() const = 0;
    virtual int32_t device_count() const = 0;
    virtual ~DeviceControlsProtocol() = default;
};

// The four overscan pop-ups. Their setters take the pop-up value itself.
class OverscanControlsProtocol {
public:
    virtual std::string gate_type_items() const = 0;
    virtual int32_t gate_type_count() const = 0;
    virtual std::string gate_shape_items() const = 0;
    virtual int32_t gate_shape_count() const = 0;
    virtual std::string perforation_mode_items() const = 0;
    virtual int32_t perforation_mode_count() const = 0;
    virtual std::string film_orientation_items() const = 0;
    virtual int32_t film_orientation_count() const = 0;
    virtual int32_t default_gate_type() const = 0;
    virtual int32_t default_gate_shape() const = 0;
    virtual int32_t default_perforation_mode() const = 0;
    virtual int32_t default_film_orientation() const = 0;
    virtual void set_overscan_gate_type(State& state, int32_t item) const = 0;
    virtual void set_overscan_gate_shape(State& state, int32_t item) const = 0;
    virtual void set_overscan_perforation_mode(State& state, int32_t item) const = 0;
    virtual void set_overscan_film_orientation(State& state, int32_t item) const = 0;
    // Also resets the gate cache when the overscan is switched off.
    virtual void set_overscan_enabled(State& state, bool on) const = 0;
    virtual ~OverscanControlsProtocol() = default;
};

// The expand modes, a fixed list: "Normal" (mode 0), "Luma" (mode 1).
class ExpandControls final : public ExpandControlsProtocol {
public:
    std::string profile_items() const override;
    int32_t profile_count() const override;
    void set_expand_profile(State& state, int32_t index) const override;
};

// The controllers without data. The values of their controls are written by
// the parameter table's rows, each naming the member it sets; what is left
// here does more than that.
class ColorHeadControls {
public:
    // The colour head and split toning go on and off together.
    void set_enabled(State& state, bool on) const {
        state.print_options.color_head.enabled = on;
        state.print_options.toning.enabled = on;
    }
};

class VignetteControls {};

class MonitorControls {};

class LutExportControls {
public:
    // Item 1 the 17-point LUT, item 2 the 33-point LUT; any other item
    // changes nothing.
    void set_lut_size(State& state, int32_t item) const;
};

// The sixteen controllers, in the order global set-up creates them.
struct Controllers {
    std::unique_ptr<InputControlsProtocol> input;
    std::unique_ptr<FilmControlsProtocol> film;
    std::unique_ptr<PrintControlsProtocol> print;
    std::unique_ptr<ColorHeadControls> color_head;
    std::unique_ptr<ExpandControlsProtocol> expand;
    std::unique_ptr<ToolProfileList> grain;
    std::unique_ptr<ToolProfileList> halation;
    std::unique_ptr<ToolProfileList> bloom;
    std::unique_ptr<ToolProfileList> damage;
    std::unique_ptr<VignetteControls> vignette;
    std::unique_ptr<ToolProfileList> breath;
    std::unique_ptr<ToolProfileList> weave;
    std::unique_ptr<MonitorControls> monitor;
    std::unique_ptr<DeviceControlsProtocol> device;
    std::unique_ptr<LutExportControls> lut_export;
    std::unique_ptr<OverscanControlsProtocol> overscan;
};

// The process-wide controllers; all empty before global set-up.
Controllers& controllers();

// A tool's list, or "Custom" alone when there is none.
const ToolProfileList& list_or_custom(const std::unique_ptr<ToolProfileList>& list);

// What makes the six controllers with outside data. Each factory may be
// empty (no controller) or return null (none could be made).
struct ControllerFactories {
    std::function<std::unique_ptr<InputControlsProtocol>(const std::shared_ptr<platform::User>&)> input;
    std::function<std::unique_ptr<FilmControlsProtocol>(const std::shared_ptr<platform::User>&)> film;
    std::function<std::unique_ptr<PrintControlsProtocol>(const std::shared_ptr<platform::User>&)> print;
    std::function<std::unique_ptr<ExpandControlsProtocol>()> expand;
    std::function<std::unique_ptr<DeviceControlsProtocol>()> device;
    std::function<std::unique_ptr<OverscanControlsProtocol>()> overscan;
};

ControllerFactories& controller_factories();

// Creates the sixteen controllers in order, each replacing (and so deleting)
// the one before; the six tool lists are filled from their catalogues. A
// throwing factory ends the creation there: the controllers made so far stay,
// the later ones are left as they were.
void make_controllers(const std::shared_ptr<platform::User>& user);

// Deletes the sixteen controllers in the order of their creation.
void delete_controllers();

}  // namespace vorlance::plugin
