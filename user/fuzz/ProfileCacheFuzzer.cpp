// Cache sets over any bytes, beside a sound profile file. The input is a byte
// that picks the kind (even film, odd camera), then the ".meta" text and the
// payload files, separated by lines "@@"; in the ".meta"
// the words @SIZE@, @MTIME@, @CTIME@, @INODE@ and @DEVICE@ stand for the
// profile file's stamp (its size, times, inode and device), so that a set
// can describe the file as it is. Whatever the set holds, the load
// must succeed: a set that is broken, torn or lying is passed over and the
// file parsed again. A load whose payloads differ from the file's own came
// from the set, and then every payload must be the one the set records.

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <iterator>
#include <nlohmann/json.hpp>
#include <string>
#include <utility>
#include <vector>

#include "FuzzKey.h"
#include "FuzzSupport.h"
#include "vorlance/fixtures/ProfileFixtures.h"
#include "vorlance/foundation/BoundedJson.h"
#include "vorlance/foundation/Files.h"
#include "vorlance/foundation/Hash.h"
#include "vorlance/user/camera/ClutXmpFile.h"
#include "vorlance/user/film/MlutXmpFile.h"

namespace {

using namespace vorlance;

struct Profile {
    std::string path;
    std::string cache;
    std::vector<std::vector<uint8_t>> luts;  // as the file itself gives them
    // The file's stamp, as a ".meta" writes it, by the word that stands for
    // each number.
    std::vector<std::pair<std::string, std::string>> stamp;
};

// The stamp's numbers under their ".meta" keys, with the words of the input.
struct StampField {
    const char* key;
    const char* word;
};
const StampField stamp_fields[] = {
    {"size", "@SIZE@"}, {"mtime_ns", "@MTIME@"}, {"ctime_ns", "@CTIME@"}, {"inode", "@INODE@"}, {"device", "@DEVICE@"}};

Profile make_profile(fixtures::ProfileKind kind, const std::string& name) {
    fixtures::profile_fixture_t fixture{kind, {{"nsid", name}, {"nscaption", "Fuzz " + name}}, {}};
    const int count = kind == fixtures::ProfileKind::film ? 3 : 1;
    for (int i = 0; i < count; ++i) {
        const float gain = 0.8f + 0.2f * static_cast<float>(i);
        fixture.luts.push_back({fixtures::square_lut_png(2, {gain, gain, gain}), {}});
    }
    Profile profile;
    profile.path = (fuzz::scratch_folder() / (name + ".xmp")).string();
    profile.cache = (fuzz::scratch_folder() / (name + "-cache")).string();
    fuzz::write_new_file(profile.path, fixtures::make_profile_xmp(fixture, fuzz::profile_test_key()));
    const auto stamp = file_stamp(profile.path);
    if (!stamp) std::abort();
    const std::string numbers[] = {std::to_string(stamp->size), std::to_string(stamp->mtime_ns),
                                   std::to_string(stamp->ctime_ns), std::to_string(stamp->inode),
                                   std::to_string(stamp->device)};
    for (std::size_t i = 0; i < std::size(stamp_fields); ++i)
        profile.stamp.emplace_back(stamp_fields[i].word, numbers[i]);
    for (const auto& lut : fixture.luts) profile.luts.push_back(lut.image);
    return profile;
}

std::vector<std::string> split(const std::string& input) {
    std::vector<std::string> parts;
    const std::string separator = "\n@@\n";
    std::size_t begin = 0;
    for (;;) {
        const std::size_t end = input.find(separator, begin);
        parts.push_back(input.substr(begin, end == std::string::npos ? std::string::npos : end - begin));
        if (end == std::string::npos) return parts;
        begin = end + separator.size();
    }
}

void replace_all(std::string& text, const std::string& word, const std::string& by) {
    for (std::size_t at = text.find(word); at != std::string::npos; at = text.find(word, at + by.size())) {
        text.replace(at, word.size(), by);
    }
}

// The payloads a set that was used must have held: as its ".meta" records them.
void check_recorded(const std::string& meta, const std::vector<std::vector<uint8_t>>& luts) {
    const nlohmann::json document = parse_json_bounded(meta, default_json_nesting, false);
    const nlohmann::json& payloads = document.at("payloads");
    VORLANCE_FUZZ_CHECK(payloads.size() == luts.size(), "%zu payloads from a set that records %zu", luts.size(),
                        payloads.size());
    for (std::size_t i = 0; i < luts.size(); ++i) {
        VORLANCE_FUZZ_CHECK(payloads[i].at("size").get<uint64_t>() == luts[i].size() &&
                                payloads[i].at("fnv1a64").get<uint64_t>() == fnv1a64(luts[i].data(), luts[i].size()),
                            "payload %zu is not the one its set records", i);
    }
}

// Seeds: the sets that loading the two profile files writes, in the input's
// form, and the same sets with one payload file missing.
void write_sets(const std::filesystem::path& folder) {
    for (const auto kind : {fixtures::ProfileKind::film, fixtures::ProfileKind::camera}) {
        const bool is_film = kind == fixtures::ProfileKind::film;
        const Profile profile = make_profile(kind, is_film ? "film" : "camera");
        std::filesystem::create_directories(profile.cache);
        std::vector<std::string> files;
        if (is_film) {
            const auto file = read_mlut_xmp(profile.path, fuzz::profile_test_key(), profile.cache, true);
            if (!file) std::abort();
            files.push_back(mlut_meta_path(*file));
            for (int i = 0; i < 3; ++i) files.push_back(mlut_lut_path(*file, i));
        } else {
            const auto file = read_clut_xmp(profile.path, fuzz::profile_test_key(), profile.cache, true);
            if (!file) std::abort();
            files = {clut_meta_path(*file), clut_lut_path(*file)};
        }
        std::vector<std::string> parts;
        for (const auto& path : files) {
            const auto bytes = read_file_bytes(path);
            if (!bytes) std::abort();
            parts.push_back(fuzz::bytes_text(*bytes));
        }
        for (std::size_t i = 0; i < std::size(stamp_fields); ++i) {
            const std::string key = std::string("\"") + stamp_fields[i].key + "\":";
            replace_all(parts[0], key + profile.stamp[i].second, key + profile.stamp[i].first);
        }
        // The first byte picks the kind: 0 film, 1 camera.
        std::string whole(1, is_film ? '\0' : '\1');
        for (std::size_t i = 0; i < parts.size(); ++i) whole += (i ? "\n@@\n" : "") + parts[i];
        const std::string name = is_film ? "film" : "camera";
        fuzz::write_seed(folder / (name + "-set"), whole);
        fuzz::write_seed(folder / (name + "-torn"), whole.substr(0, whole.rfind("\n@@\n")));
    }
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    fuzz::write_seeds_if_asked(write_sets);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static const Profile film = make_profile(fixtures::ProfileKind::film, "film");
    static const Profile camera = make_profile(fixtures::ProfileKind::camera, "camera");
    const bool is_film = size == 0 || data[0] % 2 == 0;
    const Profile& profile = is_film ? film : camera;
    const std::string input = size ? std::string(reinterpret_cast<const char*>(data) + 1, size - 1) : std::string();
    std::vector<std::string> parts = split(input);
    for (const auto& [word, number] : profile.stamp) replace_all(parts[0], word, number);

    fuzz::empty_folder(profile.cache);
    const auto key = fuzz::profile_test_key();
    std::vector<std::vector<uint8_t>> luts;
    if (is_film) {
        MlutXmpFile names{profile.path, profile.cache, {}, {}};
        fuzz::write_new_file(mlut_meta_path(names), parts[0]);
        for (std::size_t i = 1; i < parts.size() && i <= 4; ++i) {
            fuzz::write_new_file(mlut_lut_path(names, static_cast<int>(i - 1)), parts[i]);
        }
        const auto loaded = read_mlut_xmp(profile.path, key, profile.cache, false);
        VORLANCE_FUZZ_CHECK(bool(loaded), "a sound file did not load beside a bad set: %s",
                            loaded.error().message().c_str());
        luts = loaded->luts;
    } else {
        ClutXmpFile names{profile.path, profile.cache, {}, {}};
        fuzz::write_new_file(clut_meta_path(names), parts[0]);
        if (parts.size() > 1) fuzz::write_new_file(clut_lut_path(names), parts[1]);
        const auto loaded = read_clut_xmp(profile.path, key, profile.cache, false);
        VORLANCE_FUZZ_CHECK(bool(loaded), "a sound file did not load beside a bad set: %s",
                            loaded.error().message().c_str());
        luts = {loaded->lut};
    }
    if (luts != profile.luts) check_recorded(parts[0], luts);
    return 0;
}
