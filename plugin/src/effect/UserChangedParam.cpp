/*
 * Routes a parameter change reported by the host. The two button parameters run their own actions
 * with the plug-in user, and every other valid index goes to the change rules, which may rewrite
 * other entries of params. An exception from either ends as a log line, so the caller gets
 * PF_Err_NONE on each path.
 */
#include <exception>

#include "vorlance/foundation/Log.h"
#include "vorlance/plugin/Buttons.h"
#include "vorlance/plugin/Effect.h"
#include "vorlance/plugin/Params.h"

namespace vorlance::plugin {

PF_Err UserChangedParam(PF_InData* /*in_data*/, PF_OutData* /*out_data*/, PF_ParamDef* params[],
                        const PF_UserChangedParamExtra* extra) {
    // Past this check the index lies in 0 to param_count - 1.
    if (!extra || extra->param_index < 0 || extra->param_index >= param_count) return PF_Err_NONE;
    // Nothing of a button's or a rule's trouble is the host's business.
    try {
        switch (extra->param_index) {
            case param::export_lut:
                export_lut(params, plugin_user());
                break;
            case param::check_profiles:
                check_profiles(plugin_user());
                break;
            default:
                apply_param_change_rules(params, extra->param_index);
                break;
        }
    } catch (const std::exception& e) {
        log_message(true, " **** std::exception: %s ", e.what());
    } catch (...) {
        log_message(true, " **** unknown error");
    }
    return PF_Err_NONE;
}

}  // namespace vorlance::plugin
