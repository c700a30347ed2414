// The overscan pop-ups: the gate catalogue's gates and the default gate's
// shapes, and the fixed perforation modes and film orientations.

#include <algorithm>
#include <utility>

#include "vorlance/gates/GateCatalogue.h"
#include "vorlance/plugin/Lists.h"

namespace vorlance::plugin {

namespace {

template <class Entry>
std::vector<std::string> captions_of(const std::vector<Entry>& entries) {
    std::vector<std::string> captions;
    for (const Entry& entry : entries) captions.push_back(entry.caption);
    return captions;
}

// The entry at a pop-up value (counted from 1), or null.
template <class Entry>
const Entry* at_item(const std::vector<Entry>& entries, int32_t item) {
    // Item 1 is entries[0] and item size() the last; 0, negatives and anything larger give null.
    // The sign is tested before the cast, since a negative would turn into a huge size_t. The
    // pointer reaches into the vector and holds only while that is unchanged.
    return item >= 1 && size_t(item) <= entries.size() ? &entries[size_t(item) - 1] : nullptr;
}

}  // namespace

// Keeps the order of the repository's ids. An empty filter passes every id without looking up its
// definition; otherwise one shared tag is enough, so filter {2, 5} keeps a gate tagged {5, 7} and
// drops one tagged {7}.
std::vector<uint64_t> list_gate_definitions(const std::vector<int32_t>& filter) {
    const auto& repo = gate_repo();
    std::vector<uint64_t> ids;
    for (const uint64_t id : repo->ids()) {
        if (!filter.empty()) {
            const auto definition = repo->get(id);
            // A gate without tags is dropped as well, because none_of is true for an empty range.
            if (!definition || std::none_of(definition->tags.begin(), definition->tags.end(), [&](int32_t tag) {
                    return std::find(filter.begin(), filter.end(), tag) != filter.end();
                }))
                continue;
        }
        ids.push_back(id);
    }
    return ids;
}

OverscanControls::OverscanControls(std::function<void()> reset_gate_cache)
    : reset_gate_cache_(std::move(reset_gate_cache)) {
    const auto& repo = gate_repo();
    const auto default_gate = repo->get(default_gate_id_hash());
    for (const uint64_t id : list_gate_definitions({})) {
        const auto definition = repo->get(id);
        // Skipped gates take no pop-up position, so items count the entries of gate_types_, not
        // the repository's ids.
        if (!definition) continue;
        gate_types_.push_back({definition->caption, definition->id});
        if (!default_gate || definition->id != default_gate->id) continue;
        // The size just after the push is the gate's item counted from 1: a default gate listed
        // third gives 3. If the default gate is not found, this member and the shapes keep their
        // initial values.
        default_gate_type_ = int32_t(gate_types_.size());
        gate_shapes_.clear();
        for (const GateItem& shape : definition->shapes) gate_shapes_.push_back({shape.state.name, shape.state.id});
    }
}

std::string OverscanControls::gate_type_items() const {
    return join_popup_items(captions_of(gate_types_));
}

int32_t OverscanControls::gate_type_count() const {
    return int32_t(gate_types_.size());
}

std::string OverscanControls::gate_shape_items() const {
    return join_popup_items(captions_of(gate_shapes_));
}

int32_t OverscanControls::gate_shape_count() const {
    return int32_t(gate_shapes_.size());
}

std::string OverscanControls::perforation_mode_items() const {
    return join_popup_items(states::perforation_mode_options().labels);
}

int32_t OverscanControls::perforation_mode_count() const {
    return int32_t(states::perforation_mode_options().labels.size());
}

std::string OverscanControls::film_orientation_items() const {
    return join_popup_items(states::film_orientation_options().labels);
}

int32_t OverscanControls::film_orientation_count() const {
    return int32_t(states::film_orientation_options().labels.size());
}

void OverscanControls::set_overscan_gate_type(State& state, int32_t item) const {
    if (const Entry* gate = at_item(gate_types_, item)) state.overscan.id = gate->id;
}

// The shapes on offer are those of the default gate, whichever gate type the State holds. An item
// outside the list leaves the State as it was.
void OverscanControls::set_overscan_gate_shape(State& state, int32_t item) const {
    if (const Entry* shape = at_item(gate_shapes_, item)) state.overscan.gate_shape_id = shape->id;
}

void OverscanControls::set_overscan_perforation_mode(State& state, int32_t item) const {
    // An item for which option_value yields nothing keeps the mode already set.
    if (const auto mode = option_value(states::perforation_mode_options(), item))
        state.overscan.perforation_mode = *mode;
}

void OverscanControls::set_overscan_film_orientation(State& state, int32_t item) const {
    if (const auto orientation = option_value(states::film_orientation_options(), item))
        state.overscan.film_orientation = *orientation;
}

void OverscanControls::set_overscan_enabled(State& state, bool on) const {
    state.overscan.enabled = on;
    // The callback runs on every call that passes false, even if overscan was off before, and may
    // be empty.
    if (!on && reset_gate_cache_) reset_gate_cache_();
}

}  // namespace vorlance::plugin
