// The section writer's cereal header must come before anything that includes
// rapidjson.
#include "vorlance/plugin/StateWriter.h"
#include "vorlance/plugin/StateSectionWriter.h"

#include <exception>
#include <string>

#include "vorlance/foundation/Hash.h"

namespace vorlance::states {

void save(JsonWriter& ar, const CLutFile& reference) {
    using writing::write;
    write(ar, "id", reference.id);
    write(ar, "is_exist", reference.is_exist);
    write(ar, "normalize", reference.normalize);
    write(ar, "id_hash", reference.id_hash);
    write(ar, "local_path", reference.local_path);
    write(ar, "cache_dir_path", reference.cache_dir_path);
    write(ar, "storage_dir_path", reference.storage_dir_path);
    write(ar, "path_hash", fnv1a64(reference.local_path));
    write(ar, "cache_dir_hash", fnv1a64(reference.cache_dir_path));
    write(ar, "storage_dir_hash", fnv1a64(reference.storage_dir_path));
}

}  // namespace vorlance::states

namespace vorlance {

namespace plugin {

Error write_state_json(const State& state, std::ostream& stream, const StateProfileResolver& resolve_profiles) {
    try {
        {
            // The copy takes the locks of the source's film damage and
            // overscan parts; everything after works on the private copy.
            State copy(state);
            if (resolve_profiles) (void)resolve_profiles(copy);
            // The archive's own memory of written classes starts empty, so
            // every document carries its version members; closing it ends the
            // root object.
            cereal::JSONOutputArchive archive(stream);
            archive(cereal::make_nvp("state", copy));
        }
        stream.flush();
        if (!stream)
            return Error(400, format_error("The look state document could not be written: the stream refused it"));
        return Error(0, std::string());
    } catch (const std::exception& e) {
        return Error(400, e.what());
    }
}

}  // namespace plugin
}  // namespace vorlance
