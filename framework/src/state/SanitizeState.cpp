// The state a film or post chain works with: every field put back inside the
// bounds its row of the state's description gives (StateDescription.h), with
// the defaults' values as the fallback and the defaults' slider bounds. Two
// rules span more than one field and are kept here: the bloom thresholds and
// the film damage layers.

#include "vorlance/state/SanitizeState.h"

#include <algorithm>
#include <vector>

#include "vorlance/state/StateDescription.h"

namespace vorlance {

State sanitized_state(const State& given) {
    static const State defaults;
    State s = given;
    states::sanitise_record(s, defaults);

    // A thresholds range that is empty or reversed gets the defaults' bounds.
    auto& thresholds = s.bloom_options.bloom.thresholds;
    const auto& thresholds_d = defaults.bloom_options.bloom.thresholds;
    if (!(thresholds.max > thresholds.min)) {
        thresholds.min = thresholds_d.min;
        thresholds.max = thresholds_d.max;
    }

    // Each damage layer against the default layer of its id, else the
    // defaults of any layer.
    const std::vector<states::PatchState> default_layers = states::DamageLayers::get(defaults.film_damage);
    std::vector<states::PatchState> layers = states::DamageLayers::get(s.film_damage);
    for (states::PatchState& layer : layers) {
        const auto same_id = std::find_if(default_layers.begin(), default_layers.end(),
                                          [&](const states::PatchState& l) { return l.id == layer.id; });
        states::sanitise_record(layer, same_id != default_layers.end() ? *same_id : states::PatchState{});
    }
    states::DamageLayers::set(s.film_damage, std::move(layers));
    return s;
}

}  // namespace vorlance
