#include "ParamTable.h"
#include "vorlance/plugin/Controls.h"
#include "vorlance/plugin/HostSuites.h"
#include "vorlance/plugin/Params.h"

namespace vorlance::plugin {

namespace {

constexpr int32_t hidden_and_disabled = PF_PUI_DISABLED | PF_PUI_INVISIBLE;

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
    // (The first of a group's rows stands for the state of the whole group.)
    for (const table::ParamSpec& popup : table::params) {
        const auto rows = table::profiled_rows(popup.index);
        if (rows.empty()) continue;
        const bool custom = updates.popup(popup.index) == 1;
        const bool shown = !updates.disabled(rows.front().index);
        if (custom == shown) continue;
        for (const table::ParamSpec& row : rows)
            updates.send(row.index, custom ? 0 : hidden_and_disabled, custom ? hidden_and_disabled : 0);
    }
    return updates.error();
}

}  // namespace vorlance::plugin
