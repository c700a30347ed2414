/*
 * Turns the profile ids held in a loaded state into usable file references, first for film, then
 * print, then camera. Each resolver stores the id, looks it up in the user's storage or in the
 * print media list, and either fills in the reference or clears its location. Along the way it
 * also sets switches elsewhere in the state that depend on the chosen profile. The first error
 * ends the chain, and what earlier resolvers wrote stays in the state.
 */
#include "vorlance/user/StateProfiles.h"

#include "vorlance/foundation/Files.h"
#include "vorlance/foundation/Log.h"
#include "vorlance/state/StateReader.h"
#include "vorlance/user/PrintMediaList.h"
#include "vorlance/user/User.h"
#include "vorlance/user/profile/LocalPath.h"

namespace vorlance {
namespace {

constexpr int32_t camera_input_space = 30;

// An unresolved reference keeps its id and nothing that points at a file.
void clear_location(states::CLutFile& reference) {
    reference.is_exist = false;
    reference.local_path.clear();
    reference.cache_dir_path.clear();
    reference.storage_dir_path.clear();
}

// Takes the record's id and path into the reference; false (and logged) when
// the path would lead out of the container.
template <class Record>
bool take_profile(states::CLutFile& reference, const Record& record, const char* kind) {
    // The check comes before the assignment, so a refused record never puts its path into the
    // reference.
    if (!is_container_relative_path(record.local_path)) {
        log_message(true, " **** resolve %s profile %s: its path leaves the container", kind, record.id.c_str());
        return false;
    }
    reference.assign_from_profile(record);
    // The callers set the cache and storage directories before this point, so they are in place
    // when the full path is asked for. A file that fails the access check still counts as taken:
    // the function returns true and only is_exist is false.
    reference.is_exist = !check_file_access(reference.full_path(), 4);
    return true;
}

void take_print_flags(State& state, const print::PrintMediaItem& item) {
    state.film.compensate_paper = item.compensate_paper;
    state.film.profile.normalize = item.normalize;
    state.print_options.cineon_print_space = item.cineon_print_space;
}

}  // namespace

Error resolve_film_profile(State& state, const std::string& id, platform::User& user) {
    states::CLutFile& reference = state.film.profile;
    reference.id = id;
    reference.set_cache_dir(user.film_cache_dir());
    reference.set_storage_dir(user.container_dir());
    auto record = user.film_storage()->get_locked(id, -1);
    if (record && take_profile(reference, *record, "film")) return Error();
    clear_location(reference);
    // Only the film stage needs the profile; with the stage off, the state
    // is still good for everything else.
    if (!state.film.enabled) return Error();
    // A record that was found but refused for its path gives 602; when there was no record, the
    // storage's own error is passed on.
    return record ? Error(602, "Film profile has not been found...") : record.error();
}

Error resolve_print_media(State& state, const std::string& id, platform::User& user) {
    states::CLutFile& reference = state.print_options.print_media.profile;
    reference.id = id;
    // This is a copy of the shared list, so entry keeps pointing at valid data until the function
    // returns, even if the shared list is refilled meanwhile.
    const std::vector<print::PrintMediaItem> list = print::print_media_list();
    const print::PrintMediaItem* entry = nullptr;
    for (const auto& item : list) {
        if (item.id == reference.id) {
            entry = &item;
            break;
        }
    }
    if (!state.print_options.enabled) {
        // Without a print the film takes the switches of the linear medium.
        if (!list.empty()) take_print_flags(state, list.front());
        clear_location(reference);
        return Error();
    }
    // An unknown medium is not an error here: the id is kept, the location is cleared and the
    // print switches keep the values they had.
    if (!entry) {
        clear_location(reference);
        return Error();
    }
    if (entry->is_builtin || entry->file_path.empty()) {
        // Starting from a fresh reference drops any directories and path left from before; the id
        // is then put back from the list entry with an empty path.
        reference = states::CLutFile();
        reference.assign_id_and_path(entry->id, std::string());
    } else {
        reference.set_cache_dir(user.print_cache_dir());
        // User profiles have paths relative to the container, while bundled files already carry
        // the full installation path and so get no storage directory.
        reference.set_storage_dir(entry->relative_to_container ? user.container_dir() : std::string());
        reference.assign_id_and_path(entry->id, entry->file_path);
        reference.is_exist = true;
    }
    take_print_flags(state, *entry);
    return Error();
}

Error resolve_camera_profile(State& state, const std::string& id, platform::User& user,
                             const std::shared_ptr<const processor::StreamInput>& stream_input) {
    states::CLutFile& reference = state.input.camera.profile;
    reference.id = id;
    // Only this input space uses a camera profile. For any other, the location is cleared and the
    // id no longer matters to the result.
    if (state.input.space.type == camera_input_space) {
        reference.set_cache_dir(user.camera_cache_dir());
        reference.set_storage_dir(user.container_dir());
        auto record = user.camera_storage()->get_by_key(id, -1);
        if (record && take_profile(reference, *record, "camera")) {
            // Taking a camera profile also switches the camera stage on and film compression off,
            // whatever the loaded state said.
            state.input.camera.enabled = true;
            state.film.compression_enabled = false;
            return Error();
        }
        clear_location(reference);
        return record ? Error(602, "Camera profile has not been found...") : record.error();
    }
    clear_location(reference);
    if (stream_input) {
        const int64_t index = stream_input->get_index_by_id(state.input.space.id);
        // The space is fetched again by its id, so the state takes the stream input's own
        // description of it. Without a stream input the loaded one stays.
        state.input.space = stream_input->get_space(static_cast<std::size_t>(index));
    }
    return Error();
}

Error resolve_state_profiles(State& state, platform::User& user,
                             const std::shared_ptr<const processor::StreamInput>& stream_input) {
    try {
        // The id is passed as a copy because the resolver writes to the very reference it comes
        // from; a plain reference to that string could change in the middle of the call.
        if (Error film = resolve_film_profile(state, std::string(state.film.profile.id), user)) return film;
        if (Error print = resolve_print_media(state, std::string(state.print_options.print_media.profile.id), user)) {
            return print;
        }
        return resolve_camera_profile(state, std::string(state.input.camera.profile.id), user, stream_input);
    } catch (const std::exception& e) {
        return Error(400, e.what());
    }
}

Error load_state(State& state, std::istream& in, platform::User& user,
                 const std::shared_ptr<const processor::StreamInput>& spaces) {
    // Three arguments select the overload that only reads the stream; profiles are resolved only
    // once that has succeeded.
    if (Error loaded = load_state(state, in, spaces)) return loaded;
    return resolve_state_profiles(state, user, spaces);
}

}  // namespace vorlance
