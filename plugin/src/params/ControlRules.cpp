#include "vorlance/plugin/Controls.h"
#include "vorlance/plugin/HostSuites.h"
#include "vorlance/plugin/Params.h"

namespace vorlance::plugin {

namespace {

constexpr int32_t hidden_and_disabled = PF_PUI_DISABLED | PF_PUI_INVISIBLE;

// A tool group: its Profile pop-up and the controls it shows only on "Custom"
// (the first of them stands for the state of the whole group).
struct ToolGroup {
    int32_t profile;
    int32_t first;
    int32_t last;
};

constexpr ToolGroup tool_groups[] = {
    {param::grain_profile, param::grain_size, param::grain_mode},
    {param::halation_profile, param::halation_source_limiter, param::halation_impact},
    {param::bloom_profile, param::bloom_highlights, param::bloom_impact},
    {param::damage_profile, param::dust_amount, param::damage_global_chromaticity},
    {param::breath_profile, param::breath_period, param::breath_impact},
    {param::weave_profile, param::weave_period, param::weave_auto_zoom},
};

// Sends changed copies of the host's records until the host refuses one.
class Updates {
public:
    Updates(PF_InData* in_data, const PF_ParamUtilsSuite3& suite, PF_ParamDef* const* params)
        : in_data_(in_data), suite_(suite), params_(params) {}

    int32_t popup(int32_t index) const { return params_[index] ? params_[index]->u.pd.value : 0; }
    bool disabled(int32_t index) const { return params_[index] && (params_[index]->ui_flags & PF_PUI_DISABLED); }

    // Sends a copy of the record with `set` bits set and `clear` bits cleared.
    void send(int32_t index, int32_t set, int32_t clear) {
        if (error_ != PF_Err_NONE || !params_[index]) return;
        PF_ParamDef copy = *params_[index];
        copy.ui_flags = (copy.ui_flags & ~clear) | set;
        error_ = suite_.update_param_ui(in_data_->effect_ref, index, &copy);
    }

    PF_Err error() const { return error_; }

private:
    PF_InData* in_data_;
    const PF_ParamUtilsSuite3& suite_;
    PF_ParamDef* const* params_;
    PF_Err error_ = PF_Err_NONE;
};

}  // namespace

PF_Err UpdateParamsUI(PF_InData* in_data, PF_ParamDef* params[]) {
    const ScopedSuite<PF_ParamUtilsSuite3> suite(in_data, PF_PARAM_UTILS_SUITE_NAME, PF_PARAM_UTILS_SUITE_VERSION);
    if (!suite || !suite->update_param_ui) throw PF_Err(PF_Err_BAD_CALLBACK_PARAM);
    if (!params) return PF_Err_BAD_CALLBACK_PARAM;
    Updates updates(in_data, *suite.get(), params);

    // The camera controls are for the camera source, the last Source item.
    const InputControlsProtocol* input = controllers().input.get();
    const int32_t source_count = input ? input->source_count() : 0;
    const bool camera_source = source_count > 0 && updates.popup(param::source) == source_count;
    updates.send(param::camera, camera_source ? 0 : PF_PUI_DISABLED, camera_source ? PF_PUI_DISABLED : 0);
    // Item 1 is "Camera not selected".
    const bool camera_chosen = camera_source && updates.popup(param::camera) >= 2;
    updates.send(param::exposure_comp, camera_chosen ? 0 : PF_PUI_DISABLED, camera_chosen ? PF_PUI_DISABLED : 0);

    // A tool's sliders only while its profile is "Custom"; a group is sent
    // only when it has to change.
    for (const ToolGroup& group : tool_groups) {
        const bool custom = updates.popup(group.profile) == 1;
        const bool shown = !updates.disabled(group.first);
        if (custom == shown) continue;
        for (int32_t index = group.first; index <= group.last; ++index)
            updates.send(index, custom ? 0 : hidden_and_disabled, custom ? hidden_and_disabled : 0);
    }
    return updates.error();
}

}  // namespace vorlance::plugin
