#pragma once
// What the bundle and verification tests share: profile files of ours under a
// generated key, bundles written by Python's zipfile, a real container, and a
// snapshot of a folder tree to show what changed in it.

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "ContainerFixture.h"
#include "ProfileTestSupport.h"
#include "TestDir.h"
#include "TestEnv.h"
#include "vorlance/fixtures/ProfileFixtures.h"

namespace vorlance::testing {

namespace fs = std::filesystem;

// A film (or print-media) profile file of ours: its id, caption and revision,
// enabled for video, with three LUTs.
inline std::string film_profile_xmp(const std::string& id, int revision, const std::vector<uint8_t>& key,
                                    const std::string& caption = std::string()) {
    fixtures::profile_fixture_t fixture{fixtures::ProfileKind::film,
                                        {{"nsid", id},
                                         {"nscaption", caption.empty() ? "Film " + id : caption},
                                         {"nsrevision", std::to_string(revision)},
                                         {"nsisVideoEnabled", "True"},
                                         {"nsisPhotoEnabled", "True"}},
                                        {}};
    for (float gain : {0.8f, 1.0f, 1.2f}) fixture.luts.push_back({fixtures::square_lut_png(2, {gain, gain, gain}), {}});
    return fixtures::make_profile_xmp(fixture, key);
}

// A camera profile file of ours for the reference tables of camera_references_json
// (the vendor "vendor-alpha", the model "model-alpha-1" and one of its formats,
// "format-alpha-log" or "format-alpha-raw"). A camera has one profile per
// format: a second profile of the same format replaces the first.
inline std::string camera_profile_xmp(const std::string& id, int revision, const std::vector<uint8_t>& key,
                                      const std::string& format = "format-alpha-log") {
    fixtures::profile_fixture_t fixture{fixtures::ProfileKind::camera,
                                        {{"nsid", id},
                                         {"nscaption", "Camera " + id},
                                         {"nsrevision", std::to_string(revision)},
                                         {"nsvendor", "vendor-alpha"},
                                         {"nsmodel", "model-alpha-1"},
                                         {"nsformat", format},
                                         {"nsisVideoEnabled", "True"}},
                                        {{fixtures::square_lut_png(2), {}}}};
    return fixtures::make_profile_xmp(fixture, key);
}

// The reference tables of a bundle ("LUTs/references.json").
inline std::string camera_references_json() {
    return R"({"camera_vendors": [{"id": "vendor-alpha", "name": "alpha", "caption": "Alpha"}],
               "camera_models": [{"id": "model-alpha-1", "name": "a1",
                                  "formats": ["format-alpha-log", "format-alpha-raw"], "vendor_id": "vendor-alpha"}],
               "camera_formats": [{"id": "format-alpha-log", "revision": 2, "vendor_id": "vendor-alpha",
                                   "types": ["video"], "name": "Alpha Log"},
                                  {"id": "format-alpha-raw", "vendor_id": "vendor-alpha", "name": "Alpha Raw"}]})";
}

// One entry of a bundle, as make_bundle.py takes it.
inline nlohmann::json folder_entry(const std::string& name) {
    return {{"name", name}, {"dir", true}};
}
inline nlohmann::json text_entry(const std::string& name, const std::string& text) {
    return {{"name", name}, {"text", text}};
}

// Writes the archive with Python's zipfile; false when the script fails.
inline bool make_bundle(const fs::path& out, const nlohmann::json& entries) {
    const fs::path description = out.string() + ".json";
    {
        std::ofstream(description, std::ios::trunc)
            << nlohmann::json{{"out", out.string()}, {"entries", entries}}.dump();
    }
    const std::string command =
        std::string(VORLANCE_PYTHON) + " '" + VORLANCE_MAKE_BUNDLE + "' '" + description.string() + "'";
    return std::system(command.c_str()) == 0;
}

// The folder entries of a whole profile tree, as a packer that keeps folders writes them.
inline nlohmann::json profile_tree_folders() {
    return nlohmann::json::array(
        {folder_entry("LUTs/"), folder_entry("LUTs/film/"), folder_entry("LUTs/print/"), folder_entry("LUTs/camera/")});
}

// A bundle of a whole profile tree, as a production installation receives it:
// two films, one print medium and one camera under the key, with the camera
// references. Each profile file is also written below `sources` under its
// name in the archive, for comparing what gets installed.
struct sample_bundle_t {
    fs::path archive;
    std::vector<std::string> profiles;  // their names in the archive
};
inline sample_bundle_t make_sample_bundle(const fs::path& sources, const std::vector<uint8_t>& key) {
    sample_bundle_t bundle{sources / "bundle.zip", {}};
    nlohmann::json entries = profile_tree_folders();
    auto add = [&](const std::string& name, const std::string& bytes) {
        write_text(sources / name, bytes);
        entries.push_back({{"name", name}, {"path", (sources / name).string()}});
        bundle.profiles.push_back(name);
    };
    add("LUTs/film/f1.mlut", film_profile_xmp("film-1", 1, key));
    add("LUTs/film/f2.mlut", film_profile_xmp("film-2", 1, key));
    add("LUTs/print/p1.mlut", film_profile_xmp("print-1", 1, key));
    add("LUTs/camera/c1.clut", camera_profile_xmp("camera-1", 1, key));
    entries.push_back(text_entry("LUTs/references.json", camera_references_json()));
    EXPECT_TRUE(make_bundle(bundle.archive, entries));
    return bundle;
}

// Every regular file below a folder with its content, and every other entry
// with a marker, by path relative to the folder.
inline std::map<std::string, std::string> tree_snapshot(const fs::path& root) {
    std::map<std::string, std::string> files;
    std::error_code ec;
    for (fs::recursive_directory_iterator it(root, ec), end; !ec && it != end; it.increment(ec)) {
        const std::string relative = it->path().lexically_relative(root).string();
        if (it->is_symlink()) {
            files[relative] = "<link>";
        } else if (it->is_regular_file()) {
            files[relative] = read_text(it->path());
        } else if (it->is_directory()) {
            files[relative] = "<folder>";
        }
    }
    return files;
}

}  // namespace vorlance::testing
