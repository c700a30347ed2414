#pragma once
// What the plug-in's fuzz targets share to check a look state they made: the
// input colour-space catalogue the state reader takes, the state as the
// reader would give it back, and its document as the plug-in writes it.

#include <memory>
#include <sstream>
#include <string>

#include "FuzzSupport.h"
#include "vorlance/colorspace/StreamInput.h"
#include "vorlance/foundation/Hash.h"
#include "vorlance/plugin/StateWriter.h"
#include "vorlance/state/State.h"

namespace vorlance::fuzz {

inline const std::shared_ptr<const processor::StreamInput>& state_catalogue() {
    static const std::shared_ptr<const processor::StreamInput> spaces =
        std::make_shared<const processor::video::StreamInputPlugin>(
            processor::video::StreamInputSettings{0, true, true});
    return spaces;
}

// What the reader does not take from a document: the input space beyond its
// id (the catalogue's entry replaces it), and the profile references' paths,
// existence and hash (the hash follows the id). A state compared with its
// re-read form gets the same treatment first.
inline void as_the_reader_gives_it(State& state) {
    const int64_t index = state_catalogue()->get_index_by_id(state.input.space.id);
    state.input.space = state_catalogue()->get_space(static_cast<std::size_t>(index));
    for (states::CLutFile* reference :
         {&state.input.camera.profile, &state.film.profile, &state.print_options.print_media.profile}) {
        reference->is_exist = false;
        reference->local_path.clear();
        reference->cache_dir_path.clear();
        reference->storage_dir_path.clear();
        reference->id_hash = fnv1a64(reference->id);
    }
}

inline std::string state_document(const State& state) {
    std::ostringstream out;
    const Error written = plugin::write_state_json(state, out);
    VORLANCE_FUZZ_CHECK(!written, "the state could not be written: %s", written.message().c_str());
    return out.str();
}

}  // namespace vorlance::fuzz
