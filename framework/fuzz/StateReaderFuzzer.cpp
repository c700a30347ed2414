// The look state reader over any bytes. A document is either refused with
// Error 400 and a text, or it loads; a loaded state is written as the
// plug-in writes it and read back, and that second document must load and
// give the same document again (nothing is lost or changed by a round trip),
// with no path of a profile reference taken from the file.

#include <cstddef>
#include <cstdint>
#include <memory>
#include <sstream>
#include <string>

#include "FuzzSupport.h"
#include "vorlance/colorspace/StreamInput.h"
#include "vorlance/foundation/Hash.h"
#include "vorlance/plugin/StateWriter.h"
#include "vorlance/state/StateReader.h"

namespace {

using namespace vorlance;

const std::shared_ptr<const processor::StreamInput>& catalogue() {
    static const std::shared_ptr<const processor::StreamInput> spaces =
        std::make_shared<const processor::video::StreamInputPlugin>(
            processor::video::StreamInputSettings{0, true, true});
    return spaces;
}

Error load(State& state, const std::string& text) {
    std::istringstream in(text);
    return load_state(state, in, catalogue());
}

std::string write(const State& state) {
    std::ostringstream out;
    const Error written = plugin::write_state_json(state, out);
    VORLANCE_FUZZ_CHECK(!written, "a loaded state could not be written: %s", written.message().c_str());
    return out.str();
}

void check_reference(const states::CLutFile& reference) {
    VORLANCE_FUZZ_CHECK(!reference.is_exist && reference.local_path.empty() && reference.cache_dir_path.empty() &&
                            reference.storage_dir_path.empty(),
                        "a profile reference kept what the file said of its paths");
    // A reference the document's section versions do not hold stays the
    // default one, whose hash is all ones rather than the empty id's.
    const bool default_reference = reference.id.empty() && reference.id_hash == ~uint64_t{0};
    VORLANCE_FUZZ_CHECK(default_reference || reference.id_hash == fnv1a64(reference.id),
                        "a profile reference's hash is not its id's");
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::string text(reinterpret_cast<const char*>(data), size);
    State state;
    const Error error = load(state, text);
    if (error) {
        VORLANCE_FUZZ_CHECK(error.code() == 400 && !error.message().empty(), "refused with %d \"%s\"", error.code(),
                            error.message().c_str());
        return 0;
    }
    for (states::CLutFile* reference :
         {&state.input.camera.profile, &state.film.profile, &state.print_options.print_media.profile}) {
        check_reference(*reference);
        // A reference the document did not hold keeps the default all-ones
        // hash, which the file does not carry: once written it is read with
        // the hash of its empty id, as every reference read is.
        reference->id_hash = fnv1a64(reference->id);
    }

    const std::string first = write(state);
    State again;
    const Error reread = load(again, first);
    VORLANCE_FUZZ_CHECK(!reread, "the written document does not load: %s", reread.message().c_str());
    const std::string second = write(again);
    VORLANCE_FUZZ_CHECK(first == second, "a write and a re-read changed the document: %s",
                        fuzz::first_difference(first, second).c_str());
    return 0;
}
