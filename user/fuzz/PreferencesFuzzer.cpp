// The preference document over any bytes, read through a real container. A
// document is refused with Error 604 and a text, or it reads; when it reads,
// a value written under a new key reads back, every value the document held
// before reads back unchanged (a write loses nothing), and a document the
// line-end repair rewrote now reads as it is.

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <fstream>
#include <nlohmann/json.hpp>
#include <string>

#include "FuzzSupport.h"
#include "vorlance/foundation/Files.h"
#include "vorlance/user/UserHolder.h"

namespace {

using namespace vorlance;
using nlohmann::json;

constexpr const char* fresh_key = "fuzz.written";

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    ::setenv("VORLANCE_USER_LOCAL", fuzz::scratch_folder().c_str(), 1);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static platform::UserHolder holder("fuzz", 0);
    const std::string& path = holder.preferences_path();
    {
        std::ofstream out(path, std::ios::binary | std::ios::trunc);
        out.write(reinterpret_cast<const char*>(data), static_cast<std::streamsize>(size));
    }
    const Error valid = holder.validate();
    const auto before = holder.get_value(fresh_key);
    if (valid) {
        VORLANCE_FUZZ_CHECK(valid.code() == 604 && !valid.message().empty(), "refused with %d \"%s\"", valid.code(),
                            valid.message().c_str());
        VORLANCE_FUZZ_CHECK(!before, "a refused document gave a value");
        return 0;
    }
    VORLANCE_FUZZ_CHECK(bool(before), "a valid document gave no value: %s", before.error().message().c_str());

    // The document as it stands now (after any repair) must read as it is.
    const auto bytes = read_file_bytes(path);
    VORLANCE_FUZZ_CHECK(bool(bytes), "the document went missing");
    json document;
    if (!bytes->empty()) document = json::from_msgpack(*bytes, true, true);

    const json value = {{"size", size}, {"text", "written"}};
    const Error written = holder.set_value(value, fresh_key);
    if (!document.is_object() && !document.is_null()) {
        // A document that is not a map cannot take a key: refused, nothing written.
        VORLANCE_FUZZ_CHECK(written.code() == 604, "a write into a %s gave %d", document.type_name(), written.code());
        const auto after = read_file_bytes(path);
        VORLANCE_FUZZ_CHECK(after && *after == *bytes, "a refused write changed the document");
        return 0;
    }
    VORLANCE_FUZZ_CHECK(!written, "a write into a valid document failed: %s", written.message().c_str());
    const auto back = holder.get_value(fresh_key);
    VORLANCE_FUZZ_CHECK(back && *back == value, "the written value does not read back");
    if (document.is_object()) {
        for (const auto& [key, kept] : document.items()) {
            if (key == fresh_key) continue;
            const auto now = holder.get_value(key);
            VORLANCE_FUZZ_CHECK(now && json::to_msgpack(*now) == json::to_msgpack(kept),
                                "the value of %s changed when another was written", key.c_str());
        }
    }
    return 0;
}
