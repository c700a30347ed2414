// The host's parameter arrays over any bytes. The input is a list of edits of
// a parameter array at its registered defaults: any value of any entry
// (NaN, infinities and values far outside a slider's range, pop-up items
// outside every list), an entry of another kind than registered, or a
// missing entry. The array then goes through what the host's commands do
// with it:
// - the look state: every value must be one the state takes (a document
//   without NaN or infinities that a write and a re-read leave unchanged);
// - the change rules of a user's change at any index: a value they write
//   into a slider lies in its registered range, a pop-up item in its list,
//   and no entry changes its kind;
// - the control rules: every update the host is sent names a parameter of
//   the set and changes nothing of it but its interface flags.

#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "FuzzSupport.h"
#include "InProcessPlugin.h"
#include "StateRoundTrip.h"
#include "vorlance/plugin/HostSuites.h"
#include "vorlance/plugin/Params.h"
#include "vorlance/state/StateReader.h"

namespace {

using namespace vorlance;
using namespace vorlance::plugin;

std::vector<testhost::ParamRecord>& definitions() {
    static std::vector<testhost::ParamRecord> records;
    return records;
}

// The array a UI update is checked against.
PF_ParamDef* const* g_params = nullptr;
int g_updates = 0;

PF_Err update_param_ui(PF_EffectRef, int32_t index, const PF_ParamDef* param) {
    VORLANCE_FUZZ_CHECK(index >= 1 && index < param_count && param, "an update of parameter %d", index);
    VORLANCE_FUZZ_CHECK(g_params[index], "an update of a missing parameter %d", index);
    PF_ParamDef expected = *g_params[index];
    expected.ui_flags = param->ui_flags;
    VORLANCE_FUZZ_CHECK(std::memcmp(&expected, param, sizeof expected) == 0,
                        "the update of parameter %d changes more than its flags", index);
    ++g_updates;
    return PF_Err_NONE;
}

const PF_ParamUtilsSuite3 utils_suite{update_param_ui};

PF_Err acquire_suite(const char* name, int32_t, const void** suite) {
    if (std::strcmp(name, PF_PARAM_UTILS_SUITE_NAME) != 0) {
        *suite = nullptr;
        return PF_Suite_Err_NOT_FOUND;
    }
    *suite = &utils_suite;
    return PF_Err_NONE;
}
PF_Err release_suite(const char*, int32_t) {
    return PF_Err_NONE;
}
const PF_BasicSuite basic_suite{acquire_suite, release_suite};

void check_state(PF_ParamDef* const* params) {
    State state;
    fill_state_from_params(state, params);
    fuzz::as_the_reader_gives_it(state);
    const std::string first = fuzz::state_document(state);
    for (const char* token : {"NaN", "Infinity"}) {
        VORLANCE_FUZZ_CHECK(first.find(token) == std::string::npos, "the state holds %s", token);
    }
    State again;
    std::istringstream in(first);
    const Error read = load_state(again, in, fuzz::state_catalogue());
    VORLANCE_FUZZ_CHECK(!read, "the state's document does not load: %s", read.message().c_str());
    const std::string second = fuzz::state_document(again);
    VORLANCE_FUZZ_CHECK(second == first, "a write and a re-read changed the state: %s",
                        fuzz::first_difference(first, second).c_str());
}

void check_rule_writes(const testhost::ParamArray& before, PF_ParamDef* const* params) {
    for (int32_t i = 1; i < param_count; ++i) {
        const PF_ParamDef* now = params[i];
        if (!now) continue;
        const PF_ParamDef& was = before[size_t(i)];
        VORLANCE_FUZZ_CHECK(now->param_type == was.param_type, "parameter %d changed its kind", i);
        const PF_ParamDef& registered = definitions()[size_t(i - 1)].def();
        if (now->param_type != registered.param_type) continue;
        if (now->param_type == PF_Param_FLOAT_SLIDER &&
            std::memcmp(&now->u.fs_d.value, &was.u.fs_d.value, sizeof(double)) != 0) {
            const double v = now->u.fs_d.value;
            VORLANCE_FUZZ_CHECK(v >= registered.u.fs_d.valid_min && v <= registered.u.fs_d.valid_max,
                                "the rules wrote %g into slider %d of range %g..%g", v, i,
                                double(registered.u.fs_d.valid_min), double(registered.u.fs_d.valid_max));
        }
        if (now->param_type == PF_Param_POPUP && now->u.pd.value != was.u.pd.value) {
            VORLANCE_FUZZ_CHECK(now->u.pd.value >= 1 && now->u.pd.value <= registered.u.pd.num_choices,
                                "the rules wrote item %d into pop-up %d of %d items", now->u.pd.value, i,
                                int(registered.u.pd.num_choices));
        }
    }
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    fixtures::set_up_in_process(VORLANCE_PARAMS_FIXTURE_INSTALL,
                                {.sources = 7, .cameras = 2, .films = 3, .film_default = 2});
    definitions() = fixtures::register_in_process();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static const testhost::ParamArray defaults = testhost::ParamArray::from_definitions(definitions());
    testhost::ParamArray params = defaults;
    fuzz::InputReader input(data, size);
    const int32_t changed = int32_t(input.value<uint16_t>() % param_count);
    std::vector<bool> missing(size_t(param_count), false);
    // Each edit: an index, what to do, and a value.
    while (input.remaining() >= 3) {
        const size_t index = 1 + input.value<uint16_t>() % size_t(param_count - 1);
        const uint8_t what = input.byte();
        PF_ParamDef& entry = params[index];
        switch (what % 6) {
            case 0:
                entry.u.fs_d.value = input.value<double>();
                break;
            case 1:
                entry.u.pd.value = input.value<int32_t>();
                break;
            case 2:
                entry.u.bd.value = input.value<int32_t>();
                break;
            case 3:
                entry.param_type = int32_t(input.byte());
                break;
            case 4:
                missing[index] = true;
                break;
            default:
                entry.ui_flags = input.value<int32_t>();
                break;
        }
    }
    std::vector<PF_ParamDef*> pointers(params.pointers(), params.pointers() + param_count);
    for (size_t i = 0; i < missing.size(); ++i) {
        if (missing[i]) pointers[i] = nullptr;
    }

    check_state(pointers.data());

    const testhost::ParamArray before = params;
    apply_param_change_rules(pointers.data(), changed);
    check_rule_writes(before, pointers.data());

    PF_InData in_data{};
    in_data.basic_suite = &basic_suite;
    g_params = pointers.data();
    g_updates = 0;
    const PF_Err ui = UpdateParamsUI(&in_data, pointers.data());
    VORLANCE_FUZZ_CHECK(ui == PF_Err_NONE, "the control rules gave %d", int(ui));
    return 0;
}
