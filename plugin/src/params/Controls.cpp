#include "vorlance/plugin/Controls.h"

namespace vorlance::plugin {

void LutExportControls::set_lut_size(State& state, int32_t item) const {
    const states::OptionList& sizes = states::lut_size_options();
    if (item < 1 || size_t(item) > sizes.values.size()) return;
    state.export_options.options.resolution = sizes.values[size_t(item) - 1];
}

Controllers& controllers() {
    static Controllers value;
    return value;
}

const ToolProfileList& list_or_custom(const std::unique_ptr<ToolProfileList>& list) {
    static const ToolProfileList custom_only;
    return list ? *list : custom_only;
}

ControllerFactories& controller_factories() {
    static ControllerFactories value;
    return value;
}

namespace {

template <class Factory, class... Arguments>
auto made_by(const Factory& factory, const Arguments&... arguments) -> decltype(factory(arguments...)) {
    if (!factory) return nullptr;
    return factory(arguments...);
}

std::unique_ptr<ToolProfileList> tool_list(void (*make)(ToolProfileList&)) {
    auto list = std::make_unique<ToolProfileList>();
    make(*list);
    return list;
}

}  // namespace

void make_controllers(const std::shared_ptr<platform::User>& user) {
    Controllers& c = controllers();
    const ControllerFactories& f = controller_factories();
    c.input = made_by(f.input, user);
    c.film = made_by(f.film, user);
    c.print = made_by(f.print, user);
    c.color_head = std::make_unique<ColorHeadControls>();
    c.expand = made_by(f.expand);
    c.grain = tool_list(make_grain_profile_list);
    c.halation = tool_list(make_halation_profile_list);
    c.bloom = tool_list(make_bloom_profile_list);
    c.damage = tool_list(make_damage_profile_list);
    c.vignette = std::make_unique<VignetteControls>();
    c.breath = tool_list(make_breath_profile_list);
    c.weave = tool_list(make_weave_profile_list);
    c.monitor = std::make_unique<MonitorControls>();
    c.device = made_by(f.device);
    c.lut_export = std::make_unique<LutExportControls>();
    c.overscan = made_by(f.overscan);
}

void delete_controllers() {
    Controllers& c = controllers();
    c.input.reset();
    c.film.reset();
    c.print.reset();
    c.color_head.reset();
    c.expand.reset();
    c.grain.reset();
    c.halation.reset();
    c.bloom.reset();
    c.damage.reset();
    c.vignette.reset();
    c.breath.reset();
    c.weave.reset();
    c.monitor.reset();
    c.device.reset();
    c.lut_export.reset();
    c.overscan.reset();
}

}  // namespace vorlance::plugin
