/*
 * Holds the copy, compare and default rules of the state records that need more than the
 * language's own. FilmDamage and Overscan carry a mutex, so their copies are written by hand: the
 * constructor or assignment takes the locks and copy_members() then moves the fields across. The
 * damage layers are reached through accessors that lock and work on whole copies. Default layers
 * and option lists are built once, on first use, and shared by reference.
 */
#include "vorlance/state/State.h"

#include <cmath>

namespace vorlance::states {

CLutFile& CLutFile::operator=(const CLutFile& other) {
    id = other.id;
    is_exist = other.is_exist;
    normalize = other.normalize;
    // Computed from the id just copied instead of taken from other, so the hash matches the id
    // even if other's was stale.
    id_hash = fnv1a64(id);
    if (this != &other) {
        local_path = other.local_path;
        cache_dir_path = other.cache_dir_path;
        storage_dir_path = other.storage_dir_path;
    }
    return *this;
}

// ---------------------------------------------------------------------------

namespace {

PatchState damage_layer(const char* name, const char* id) {
    PatchState layer;
    layer.enabled = true;
    layer.name = name;
    layer.id = id;
    return layer;
}

}  // namespace

const std::vector<PatchState>& default_damage_types() {
    static const std::vector<PatchState> layers = [] {
        PatchState scratches = damage_layer("Scratches", "scratches");
        // Scratches differ from the other two layers: they are neither warped nor rotated at
        // random, and they have their own amount, size balance and scale.
        scratches.options.random_warp = false;
        scratches.options.random_rotation = false;
        scratches.amount.value = 2.f;
        scratches.size_balance.value = 25.f;
        scratches.scale.value = 20.f;
        scratches.scale.out_max = 1.f;
        return std::vector<PatchState>{damage_layer("Dust", "dust"), damage_layer("Hairs", "hairs"), scratches};
    }();
    return layers;
}

FilmDamage::FilmDamage() : damage_types_(default_damage_types()) {}

FilmDamage::FilmDamage(const FilmDamage& other) {
    // Only the source needs a lock, as no other thread can know the object under construction yet.
    std::scoped_lock lock(other.mutex_);
    copy_members(other);
}

FilmDamage& FilmDamage::operator=(const FilmDamage& other) {
    // Must come before the locks: on self-assignment both names are the same mutex, which would be
    // locked twice.
    if (this == &other) return *this;
    // Taking both in one scoped_lock avoids a deadlock when two threads assign a = b and b = a at
    // once.
    std::scoped_lock lock(mutex_, other.mutex_);
    copy_members(other);
    return *this;
}

// Expects the caller to hold the locks and leaves the mutex alone. A new field has to be added
// here, or copies will silently miss it.
void FilmDamage::copy_members(const FilmDamage& other) {
    include = other.include;
    enabled = other.enabled;
    period = other.period;
    length = other.length;
    period_jitter = other.period_jitter;
    amount_jitter = other.amount_jitter;
    freeze = other.freeze;
    opacity = other.opacity;
    chromaticity = other.chromaticity;
    total_amount = other.total_amount;
    damage_types_ = other.damage_types_;
}

std::vector<PatchState> FilmDamage::damage_types() const {
    // The copy is made under the lock, so the caller can go through its list while another thread
    // replaces the layers.
    std::scoped_lock lock(mutex_);
    return damage_types_;
}

void FilmDamage::set_damage_types(std::vector<PatchState> layers) {
    std::scoped_lock lock(mutex_);
    damage_types_ = std::move(layers);
}

// Replaces the first layer with the same id in its place, so the order holds; an unknown id is
// appended. On the defaults, "hairs" overwrites the second entry and a new id becomes the fourth.
void FilmDamage::set_damage_type(const PatchState& layer) {
    std::scoped_lock lock(mutex_);
    for (PatchState& entry : damage_types_) {
        if (entry.id == layer.id) {
            entry = layer;
            return;
        }
    }
    damage_types_.push_back(layer);
}

// ---------------------------------------------------------------------------

Overscan::Overscan(const Overscan& other) {
    std::scoped_lock lock(other.mutex_);
    copy_members(other);
}

Overscan& Overscan::operator=(const Overscan& other) {
    if (this == &other) return *this;
    std::scoped_lock lock(mutex_, other.mutex_);
    copy_members(other);
    return *this;
}

void Overscan::copy_members(const Overscan& other) {
    include = other.include;
    enabled = other.enabled;
    id = other.id;
    gate_shape_id = other.gate_shape_id;
    scale = other.scale;
    gate_defocus = other.gate_defocus;
    lens_zoom = other.lens_zoom;
    offset_x = other.offset_x;
    offset_y = other.offset_y;
    exposure = other.exposure;
    static_gate = other.static_gate;
    perforation_mode = other.perforation_mode;
    film_orientation = other.film_orientation;
    flip = other.flip;
}

// Ranges are compared by value alone, not by their bounds, and within a tolerance: 1.0 and
// 1.000005 count as equal. A NaN fails its test, so such a state is unequal even to itself.
bool Overscan::operator==(const Overscan& other) const {
    constexpr float range_tolerance = 0.00001f;
    constexpr float exposure_tolerance = 0.001f;
    const auto close = [](const Range& a, const Range& b) { return std::fabs(a.value - b.value) < range_tolerance; };
    return id == other.id && gate_shape_id == other.gate_shape_id && close(scale, other.scale) &&
           close(gate_defocus, other.gate_defocus) && close(lens_zoom, other.lens_zoom) &&
           close(offset_x, other.offset_x) && close(offset_y, other.offset_y) &&
           std::fabs(exposure - other.exposure) < exposure_tolerance && static_gate == other.static_gate &&
           perforation_mode == other.perforation_mode && film_orientation == other.film_orientation &&
           flip == other.flip;
}

// ---------------------------------------------------------------------------

const OptionList& expand_mode_options() {
    static const OptionList list{{"Normal", "Luma"}, {0, 1}};
    return list;
}

const OptionList& perforation_mode_options() {
    // Labels and values pair up by position, so "OFF" is 2; both lists must change together.
    static const OptionList list{{"Negative", "Positive", "OFF"}, {0, 1, 2}};
    return list;
}

const OptionList& film_orientation_options() {
    static const OptionList list{{"Vertical", "Horizontal"}, {0, 1}};
    return list;
}

const OptionList& lut_size_options() {
    // The values are choices, not edge lengths: 33x33x33 is 1.
    static const OptionList list{{"Small (17x17x17)", "Normal (33x33x33)"}, {0, 1}};
    return list;
}

}  // namespace vorlance::states
