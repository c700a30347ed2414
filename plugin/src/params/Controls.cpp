/*
 * Keeps the one set of tool controllers and the factories that make some of them, and turns pop-up
 * items into State values. make_controllers fills the set from the factories registered at that
 * moment, so a factory set later has no effect until it runs again; delete_controllers empties the
 * set. Code reaches the controllers through controllers() and has to allow for null ones.
 */
#include "vorlance/plugin/Controls.h"

namespace vorlance::plugin {

std::string join_popup_items(const std::vector<std::string>& items) {
    std::string text;
    for (size_t k = 0; k < items.size(); ++k) {
        if (k > 0) text += " | ";
        // The host splits the text at '|', so one inside a label would add an item and shift the
        // numbers after it: "A|B" and "C" give "A/B | C", still two items.
        for (const char c : items[k]) text += c == '|' ? '/' : c;
    }
    return text;
}

std::optional<int> option_value(const states::OptionList& list, int64_t item) {
    if (item < 1 || size_t(item) > list.values.size()) return std::nullopt;
    return list.values[size_t(item) - 1];
}

std::string ExpandControls::profile_items() const {
    return join_popup_items(states::expand_mode_options().labels);
}

int32_t ExpandControls::profile_count() const {
    return int32_t(states::expand_mode_options().labels.size());
}

void ExpandControls::set_expand_profile(State& state, int32_t index) const {
    // The index counts from 0 and option_value from 1. Widening before the addition keeps the
    // largest int32_t from overflowing; an index outside the list leaves the mode alone.
    if (const auto mode = option_value(states::expand_mode_options(), int64_t(index) + 1))
        state.expand.value.mode = *mode;
}

void LutExportControls::set_lut_size(State& state, int32_t item) const {
    if (const auto size = option_value(states::lut_size_options(), item))
        state.export_options.options.resolution = *size;
}

Controllers& controllers() {
    static Controllers value;
    return value;
}

const ToolProfileList& list_or_custom(const std::unique_ptr<ToolProfileList>& list) {
    // Static, so that the reference returned for a null list outlives the call.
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
    // An empty factory must not be called; its controller stays null.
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

// Destroys the controllers now, not with the static set at exit. The factories stay, so
// make_controllers can run again.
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
