/*
 * Registers the plugin's parameters with the host, one per row of the parameter table, in table
 * order. Each row is turned into a zeroed PF_ParamDef, filled according to its kind and appended
 * through the host's add_param callback. Slider and checkbox defaults are read from a
 * default-constructed State through the row's own accessors, while pop-up texts and counts come
 * from the controllers through popup_of. The first failed add ends the set-up, and the parameter
 * count is reported only once every row has gone through.
 */
#include <cstring>
#include <limits>
#include <string>

#include "ParamTable.h"
#include "vorlance/foundation/Log.h"
#include "vorlance/plugin/Controls.h"
#include "vorlance/plugin/Params.h"

namespace vorlance::plugin {

namespace {

using table::Kind;
using table::List;

// What the camera and film pop-ups show when the user has no such profiles,
// and when their database could not be read.
constexpr const char* no_profiles_item = "Load profiles & restart plugin";
constexpr const char* unreadable_profiles_item = "Profiles cannot be read: check profiles & restart plugin";

// What one pop-up needs for registration. The brace lists below fill it by position, so the field
// order matters. Left at its defaults it is an empty list with item 1 preselected, which is what
// most lists show when their controller is missing.
struct Popup {
    std::string items;
    int32_t count = 0;
    int32_t default_item = 1;
    int32_t ui_flags = 0;
    int32_t flags = PF_ParamFlag_SUPERVISE;
};

// A pop-up whose single item is a message. It is greyed out and not supervised, because there is
// nothing to choose and so no change to react to. The message must not contain '|', which the host
// reads as the separator between items.
Popup fallback_popup(bool unreadable = false) {
    return Popup{unreadable ? unreadable_profiles_item : no_profiles_item, 1, 1, PF_PUI_DISABLED, 0};
}

// Shared by the six tool profile lists. The size is 64-bit, so one that does not fit int32_t is
// given as 0 choices rather than as a wrapped number. The flags keep their defaults: enabled and
// supervised.
Popup tool_popup(const std::unique_ptr<ToolProfileList>& owned) {
    const ToolProfileList& list = list_or_custom(owned);
    const int64_t size = list.size();
    return Popup{list.popup_items(), size > std::numeric_limits<int32_t>::max() ? 0 : int32_t(size),
                 list.default_index()};
}

// Chooses the items, count and default for a list. A missing controller must not stop the
// registration, since later parameters would then move to other indices; it gives an empty pop-up,
// or the message pop-up for camera and film.
Popup popup_of(List list, const Controllers& c) {
    switch (list) {
        case List::source:
            return c.input ? Popup{c.input->source_items(), c.input->source_count()} : Popup{};
        // A single camera counts as none: with camera_count() at 1 the message is shown, with 2
        // the real list. The "cannot be read" text needs an input controller that reports it;
        // without a controller the "Load profiles" text is used.
        case List::camera:
            // Registered disabled: the control rules enable it for the camera source.
            if (!c.input || c.input->camera_count() < 2)
                return fallback_popup(c.input && c.input->camera_profiles_unreadable());
            return Popup{c.input->camera_items(), c.input->camera_count(), 1, PF_PUI_DISABLED};
        case List::film:
            // One film profile is enough here, unlike the camera list, and the pop-up is
            // registered enabled.
            if (!c.film || c.film->profile_count() < 1) return fallback_popup(c.film && c.film->profiles_unreadable());
            return Popup{c.film->profile_items(), c.film->profile_count(), c.film->default_index()};
        case List::expand:
            return c.expand ? Popup{c.expand->profile_items(), c.expand->profile_count()} : Popup{};
        case List::print:
            return c.print ? Popup{c.print->profile_items(), c.print->profile_count()} : Popup{};
        case List::grain:
            return tool_popup(c.grain);
        case List::halation:
            return tool_popup(c.halation);
        case List::bloom:
            return tool_popup(c.bloom);
        case List::damage:
            return tool_popup(c.damage);
        case List::breath:
            return tool_popup(c.breath);
        case List::weave:
            return tool_popup(c.weave);
        case List::film_type:
            return Popup{"Negative | Positive", 2};
        case List::grain_mode:
            return Popup{"Analogue | Digital (exp.)", 2};
        case List::lut_size:
            return Popup{"Small (17x17x17)|Normal (33x33x33)", 2};
        case List::gate_type:
            return c.overscan ? Popup{c.overscan->gate_type_items(), c.overscan->gate_type_count(),
                                      c.overscan->default_gate_type()}
                              : Popup{};
        case List::gate_shape:
            return c.overscan ? Popup{c.overscan->gate_shape_items(), c.overscan->gate_shape_count(),
                                      c.overscan->default_gate_shape()}
                              : Popup{};
        case List::perforation_mode:
            return c.overscan ? Popup{c.overscan->perforation_mode_items(), c.overscan->perforation_mode_count(),
                                      c.overscan->default_perforation_mode()}
                              : Popup{};
        case List::film_orientation:
            return c.overscan ? Popup{c.overscan->film_orientation_items(), c.overscan->film_orientation_count(),
                                      c.overscan->default_film_orientation()}
                              : Popup{};
        case List::device: {
            if (!c.device) return Popup{};
            const int32_t count = c.device->device_count();
            // With exactly one device there is no choice to make, so the pop-up is greyed out but
            // still names the device.
            return Popup{c.device->device_items(), count, 1, count == 1 ? PF_PUI_DISABLED : 0};
        }
        case List::none:
            break;
    }
    return Popup{};
}

// Clamps instead of casting, because the host's pop-up fields are 16 bits wide: a count of 40000
// becomes 32767, where a plain cast would give -25536.
int16_t as_int16(int32_t value) {
    if (value > std::numeric_limits<int16_t>::max()) return std::numeric_limits<int16_t>::max();
    if (value < std::numeric_limits<int16_t>::min()) return std::numeric_limits<int16_t>::min();
    return int16_t(value);
}

}  // namespace

PF_Err ParamsSetup(PF_InData* in_data, PF_OutData* out_data) {
    // Every host callback used below is checked here, before the first row is added.
    if (!in_data || !out_data || !in_data->inter.add_param || !in_data->utils || !in_data->utils->ansi.strcpy)
        return PF_Err_BAD_CALLBACK_PARAM;
    log_message("Params Setup");
    const State defaults;
    const Controllers& c = controllers();
    for (const table::ParamSpec& row : table::params) {
        // The host creates the effect's input layer itself, so a layer row holds its place in the
        // table without being added.
        if (row.kind == Kind::layer) continue;
        PF_ParamDef def;
        // Starts each row from zero, so that fields its kind leaves alone, such as the flags of a
        // group end, carry nothing over from the previous row.
        std::memset(&def, 0, sizeof def);
        // The host matches values in saved projects by this id, so changing a row's id detaches
        // the values already saved for it.
        def.disk_id = row.disk_id;
        const auto name = [&] {
            in_data->utils->ansi.strcpy(def.name, get_param_string(param_label_string(row.index)));
        };
        // Kept alive until the add has returned: the host copies the text then.
        std::string items;
        switch (row.kind) {
            case Kind::group_start:
                def.param_type = PF_Param_GROUP_START;
                name();
                break;
            case Kind::group_end:
                def.param_type = PF_Param_GROUP_END;
                break;
            case Kind::slider: {
                def.param_type = PF_Param_FLOAT_SLIDER;
                def.flags = PF_ParamFlag_SUPERVISE;
                name();
                const SliderRange range = row.control.slider(defaults);
                PF_FloatSliderDef& slider = def.u.fs_d;
                slider.value = range.value;
                // The typed range and the dragged range are the same, so the slider reaches every
                // value that can be entered.
                slider.valid_min = slider.slider_min = range.min;
                slider.valid_max = slider.slider_max = range.max;
                slider.default_value = range.value;
                slider.precision = row.precision;
                slider.curve_tolerance = 0.05f;
                break;
            }
            case Kind::popup: {
                def.param_type = PF_Param_POPUP;
                name();
                Popup popup = popup_of(row.list, c);
                // Only the text is moved out; the numbers in popup are still read below. The text
                // has to leave popup, which ends with this case, because names points into it
                // until add_param returns.
                items = std::move(popup.items);
                def.ui_flags = popup.ui_flags;
                def.flags = popup.flags;
                def.u.pd.value = popup.default_item;
                def.u.pd.num_choices = as_int16(popup.count);
                def.u.pd.default_item = as_int16(popup.default_item);
                def.u.pd.names = items.c_str();
                break;
            }
            case Kind::checkbox: {
                def.param_type = PF_Param_CHECKBOX;
                def.flags = PF_ParamFlag_SUPERVISE;
                const bool on = row.control.value(defaults) != 0;
                def.u.bd.value = on ? 1 : 0;
                def.u.bd.default_value = on ? 1 : 0;
                // Handed over as a pointer, unlike the copied names, so the string must stay valid
                // until add_param returns.
                def.u.bd.label = get_param_string(param_label_string(row.index));
                break;
            }
            case Kind::button:
                def.param_type = PF_Param_BUTTON;
                def.flags = PF_ParamFlag_SUPERVISE;
                def.u.button_d.label = get_param_string(param_label_string(row.index));
                break;
            case Kind::layer:
                break;
        }
        // Appending makes the table order the host's index order, and the parameter array is later
        // read by row.index, so the two must agree.
        const PF_Err error = in_data->inter.add_param(in_data->effect_ref, PF_ADD_PARAM_APPEND, &def);
        if (error != PF_Err_NONE) return error;
    }
    out_data->num_params = param_count;
    log_message("Params setup end");
    return PF_Err_NONE;
}

}  // namespace vorlance::plugin
