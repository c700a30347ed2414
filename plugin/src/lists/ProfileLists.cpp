// The Source and Camera, film and print lists: what the user container holds.

#include <utility>

#include "vorlance/colorspace/StreamInput.h"
#include "vorlance/foundation/BuiltinData.h"
#include "vorlance/foundation/Log.h"
#include "vorlance/plugin/Lists.h"
#include "vorlance/user/StateProfiles.h"
#include "vorlance/user/User.h"
#include "vorlance/user/profile/LocalPath.h"

namespace vorlance::plugin {

namespace {

// Counts from 0, unlike a pop-up item. The sign is checked first because a negative index would
// become a huge size_t.
bool in_list(int32_t index, size_t size) {
    return index >= 0 && size_t(index) < size;
}

// A profile is listed only when its file lies inside the container.
template <class Record>
bool stays_in_container(const Record& record, const char* kind) {
    // Only a refusal is logged. The constructors then skip the record altogether, so captions and
    // stored profiles keep matching positions.
    if (is_container_relative_path(record.local_path)) return true;
    log_message(true, " **** %s list: profile %s has no path inside the container", kind, record.id.c_str());
    return false;
}

// One fixed source. With lut_identity set, make_sources looks up no conversion table and the space
// keeps the transform_lut it was constructed with.
struct SourceRow {
    const char* id;
    const char* name;
    int32_t type;
    bool expandable;
    bool lut_identity;
};

// The seven sources in pop-up order; the last is the camera input.
constexpr SourceRow source_rows[] = {
    {"rec_709_g22", "Rec.709", states::VRLN_ColorSpace, true, true},
    {"rec_2020_g22", "Rec.2020", states::VRLN_ColorSpace, true, true},
    {"aces_cct_ap1", "ACEScct (AP1)", states::VRLN_ColorSpace, false, false},
    {"dvr_wg_rec709", "DVR WG/Rec709", states::VRLN_ColorSpace, false, false},
    {"dvr_wg_intermediate", "DVR WG/Intermediate", states::VRLN_ColorSpace, false, false},
    {"cineon_log", "Cineon Film Log", states::VRLN_ColorSpace, false, false},
    {"camera", "Choose Camera", states::VRLN_Camera, true, true},
};

// Identity colour functions throughout; the sources with conversion tables
// take them from the input-space catalogue's entry of their id, which lists
// all four only as the LUT generator builds it.
std::vector<states::StreamSpace> make_sources() {
    const processor::video::StreamInputPlugin catalogue(processor::video::StreamInputSettings{0, true, true});
    std::vector<states::StreamSpace> sources;
    for (const SourceRow& row : source_rows) {
        states::StreamSpace space;
        space.id = row.id;
        space.name = row.name;
        space.type = row.type;
        space.expandable = row.expandable;
        if (!row.lut_identity) {
            const int64_t index = catalogue.get_index_by_id(row.id);
            // A negative index means the catalogue does not know the id; the source is still
            // listed, with its initial transform_lut, so later sources do not shift.
            if (index >= 0) space.transform_lut = catalogue.get_space(size_t(index)).transform_lut;
        }
        sources.push_back(space);
    }
    return sources;
}

std::vector<std::string> names_of(const std::vector<states::StreamSpace>& sources) {
    std::vector<std::string> names;
    for (const auto& source : sources) names.push_back(source.name);
    return names;
}

template <class Record>
std::vector<std::string> captions_of(const std::vector<Record>& records) {
    std::vector<std::string> captions;
    for (const auto& record : records) captions.push_back(record.caption);
    return captions;
}

}  // namespace

// The camera pop-up opens with a placeholder that has no profile behind it, so camera_items_ is
// always one longer than cameras_: the caption at index i belongs to cameras_[i - 1]. Without a
// user or camera storage the placeholder is the only entry.
InputControls::InputControls(std::shared_ptr<platform::User> user)
    : user_(std::move(user)), sources_(make_sources()), camera_items_{"Camera not selected"} {
    platform::camera::ProfileStorage* storage = user_ ? user_->camera_storage() : nullptr;
    if (!storage) return;
    for (const auto& vendor : storage->list_vendors()) {
        for (const auto& model : storage->list_models(vendor)) {
            for (const auto& profile : storage->list_profiles(vendor, model, -1)) {
                // Skipped before either push, which keeps the two vectors one step apart.
                if (!stays_in_container(profile, "camera")) continue;
                cameras_.push_back(profile);
                camera_items_.push_back(vendor.caption + " / " + model.caption + " / " + profile.caption);
            }
        }
    }
    cameras_unreadable_ = storage->unreadable();
}

std::string InputControls::source_items() const {
    return join_popup_items(names_of(sources_));
}

int32_t InputControls::source_count() const {
    return int32_t(sources_.size());
}

std::string InputControls::camera_items() const {
    return join_popup_items(camera_items_);
}

int32_t InputControls::camera_count() const {
    return int32_t(camera_items_.size());
}

// The index counts from 0, and one out of range changes nothing. A source that is not the camera
// also marks the camera profile as absent and turns film compression on. Choosing the camera
// leaves both alone; set_input_camera settles them.
void InputControls::set_input_source(State& state, int32_t index) const {
    if (!in_list(index, sources_.size())) return;
    state.input.space = sources_[size_t(index)];
    if (state.input.space.type != states::VRLN_Camera) {
        state.input.camera.profile.is_exist = false;
        state.film.compression_enabled = true;
    }
}

void InputControls::set_input_camera(State& state, int32_t index) const {
    // The placeholder undoes a camera choice: no profile, compression on and no exposure
    // compensation.
    if (index == 0) {
        state.input.camera.profile.is_exist = false;
        state.film.compression_enabled = true;
        state.input.camera.exposure.compensation = 0.f;
        return;
    }
    // The upper bound includes size() because of the placeholder: with two cameras, index 2 is
    // valid and picks cameras_[1].
    if (index < 1 || size_t(index) > cameras_.size()) return;
    states::CLutFile& profile = state.input.camera.profile;
    // user_ cannot be null here, since cameras_ is filled only from a user's storage and an empty
    // list has returned above.
    profile.set_cache_dir(user_->camera_cache_dir());
    profile.set_storage_dir(user_->container_dir());
    profile.assign_from_profile(cameras_[size_t(index) - 1]);
    profile.is_exist = true;
    state.film.compression_enabled = false;
}

// Has effect only while the source is the camera and a profile is chosen, so set those first. The
// value is stored divided by delim: with a delim of 2, a value of 1 becomes 0.5.
void InputControls::set_input_exposure_comp(State& state, float value) const {
    if (state.input.space.type != states::VRLN_Camera || !state.input.camera.profile.is_exist) return;
    state.input.camera.exposure.compensation = value / state.input.camera.exposure.delim;
}

FilmControls::FilmControls(std::shared_ptr<platform::User> user) : user_(std::move(user)) {
    platform::film::ProfileStorage* storage = user_ ? user_->film_storage() : nullptr;
    if (!storage) return;
    for (const std::string& id : storage->list(-1)) {
        const auto record = storage->get_locked(id, -1);
        // A record that cannot be fetched is passed over silently; one outside the container is
        // logged.
        if (!record || !stays_in_container(*record, "film")) continue;
        profiles_.push_back(*record);
        // Taken after the push, so it counts from 1: a default profile kept second gives 2, while
        // set_film_profile would take that same profile as index 1. If the default is not listed,
        // the initial value stays.
        if (record->id == default_film_profile_id()) default_index_ = int32_t(profiles_.size());
    }
    unreadable_ = storage->unreadable();
}

std::string FilmControls::profile_items() const {
    return join_popup_items(captions_of(profiles_));
}

int32_t FilmControls::profile_count() const {
    return int32_t(profiles_.size());
}

int32_t FilmControls::default_index() const {
    return default_index_;
}

// Index 0 is the first profile, and one out of range leaves the State untouched. A valid index
// implies a user, because profiles_ is filled only from a user's storage.
void FilmControls::set_film_profile(State& state, int32_t index) const {
    if (!in_list(index, profiles_.size())) return;
    states::CLutFile& profile = state.film.profile;
    profile.set_cache_dir(user_->film_cache_dir());
    profile.set_storage_dir(user_->container_dir());
    profile.assign_from_profile(profiles_[size_t(index)]);
}

PrintControls::PrintControls(std::shared_ptr<platform::User> user) : user_(std::move(user)) {
    // The sync has to come before the list is read, or items_ would miss what it brings in.
    // Without a user the list is taken as it stands.
    if (user_) print::sync_print_media_list(*user_);
    items_ = print::print_media_list();
}

std::string PrintControls::profile_items() const {
    return join_popup_items(captions_of(items_));
}

int32_t PrintControls::profile_count() const {
    return int32_t(items_.size());
}

void PrintControls::set_print_profile(State& state, int32_t index) const {
    // Unlike the film list, items_ may hold entries without a user, so user_ needs its own check
    // before it is dereferenced below.
    if (!user_ || !in_list(index, items_.size())) return;
    // A copy: the id outlives nothing it was taken from.
    const std::string id = items_[size_t(index)].id;
    resolve_print_media(state, id, *user_);
}

}  // namespace vorlance::plugin
