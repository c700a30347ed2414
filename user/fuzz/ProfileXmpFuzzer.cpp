// Profile files over any bytes, as film and as camera profiles, under the
// fixed test key. A packet is refused with Error 604 or 602 and a text, or it
// loads; a loaded file leaves a cache set, and loading the file again (now
// from that set) must give the same payloads and the same attribute texts.

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <string>

#include "FuzzKey.h"
#include "FuzzSupport.h"
#include "vorlance/fixtures/ProfileFixtures.h"
#include "vorlance/user/camera/ClutXmpFile.h"
#include "vorlance/user/film/MlutXmpFile.h"

namespace {

using namespace vorlance;

void check_refusal(const Error& error) {
    VORLANCE_FUZZ_CHECK((error.code() == 602 || error.code() == 604) && !error.message().empty(),
                        "refused with %d \"%s\"", error.code(), error.message().c_str());
}

void check_same_attributes(const XmpAttributes& parsed, const XmpAttributes& cached) {
    VORLANCE_FUZZ_CHECK(parsed.size() == cached.size(), "%zu attributes parsed, %zu from the cache", parsed.size(),
                        cached.size());
    for (auto p = parsed.begin(), c = cached.begin(); p != parsed.end(); ++p, ++c) {
        VORLANCE_FUZZ_CHECK(p->first == c->first, "attribute %s parsed, %s from the cache", p->first.c_str(),
                            c->first.c_str());
        VORLANCE_FUZZ_CHECK(p->second.text() == c->second.text(), "attribute %s changed in the cache",
                            p->first.c_str());
    }
}

template <class File, class Parse, class Read, class Luts>
void check_kind(const std::string& packet, const std::string& path, const std::string& cache, Parse parse, Read read,
                Luts luts) {
    fuzz::empty_folder(cache);
    const auto key = fuzz::profile_test_key();
    const Result<File> parsed = parse(packet, key, path, cache);
    const Result<File> loaded = read(path, key, cache, false);
    if (!parsed) {
        check_refusal(parsed.error());
        VORLANCE_FUZZ_CHECK(!loaded, "a refused packet loads from the file");
        check_refusal(loaded.error());
        return;
    }
    VORLANCE_FUZZ_CHECK(bool(loaded), "a parsed packet does not load again: %s", loaded.error().message().c_str());
    VORLANCE_FUZZ_CHECK(luts(*parsed) == luts(*loaded), "the payloads changed on the second load");
    check_same_attributes(parsed->attributes, loaded->attributes);
}

// Seeds: profile files of both kinds as the fixtures lay them out, with
// attributes of every form (texts, numbers, a bag) and one to four LUT items.
void write_profiles(const std::filesystem::path& folder) {
    using fixtures::ProfileKind;
    const std::vector<fixtures::attribute_t> attributes = {{"nsid", "seed"},
                                                           {"nscaption", "Seed & <Stock>"},
                                                           {"nsrevision", "3"},
                                                           {"nsISOIndex", "250"},
                                                           {"nsexpandImpact", "0.5"},
                                                           {"datetime", "2024-03-09T14:30:00+0100"},
                                                           {"nsisVideoEnabled", "True"},
                                                           {"nstags", "", {"warm", "grain"}}};
    int n = 0;
    for (const auto kind : {ProfileKind::film, ProfileKind::camera}) {
        for (std::size_t luts : {0, 1, 3, 4}) {
            if (kind == ProfileKind::camera && luts > 1) continue;
            fixtures::profile_fixture_t fixture{kind, attributes, {}};
            for (std::size_t i = 0; i < luts; ++i) fixture.luts.push_back({fixtures::square_lut_png(2), {}});
            fuzz::write_seed(folder / ("profile" + std::to_string(n++) + ".xmp"),
                             fixtures::make_profile_xmp(fixture, fuzz::profile_test_key()));
        }
    }
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    fuzz::write_seeds_if_asked(write_profiles);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::string packet(reinterpret_cast<const char*>(data), size);
    const std::string folder = fuzz::scratch_folder().string();
    const std::string path = folder + "/profile.xmp";
    fuzz::write_new_file(path, packet);
    check_kind<MlutXmpFile>(packet, path, folder + "/mlut-cache", parse_mlut_xmp, read_mlut_xmp,
                            [](const MlutXmpFile& f) { return f.luts; });
    check_kind<ClutXmpFile>(packet, path, folder + "/clut-cache", parse_clut_xmp, read_clut_xmp,
                            [](const ClutXmpFile& f) { return f.lut; });
    return 0;
}
