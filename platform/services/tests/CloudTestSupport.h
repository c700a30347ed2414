#pragma once
// What the tests of the update services against the HTTPS test peer share: a
// fresh user container per case, real profile files of ours served by the
// peer, list entries that name them, and the rows the databases hold.

#include <gtest/gtest.h>
#include <openssl/rand.h>

#include <algorithm>
#include <filesystem>
#include <map>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <vector>

#include "ContainerFixture.h"
#include "SqliteCli.h"
#include "TestPeer.h"
#include "vorlance/fixtures/ProfileFixtures.h"
#include "vorlance/foundation/Hash.h"

namespace vorlance::testing {

enum class cloud_kind_t { film, print, camera };

inline const char* list_method(cloud_kind_t kind) {
    switch (kind) {
        case cloud_kind_t::print:
            return "get-print-profile-list";
        case cloud_kind_t::camera:
            return "get-camera-profile-list";
        default:
            return "get-film-profile-list";
    }
}

inline const char* kind_folder(cloud_kind_t kind) {
    return kind == cloud_kind_t::camera ? "camera" : kind == cloud_kind_t::print ? "print" : "film";
}

inline const char* kind_db(cloud_kind_t kind) {
    return kind == cloud_kind_t::camera  ? "camera_profile_1_4.db"
           : kind == cloud_kind_t::print ? "print_profiles_1_4.db"
                                         : "film_profiles_1_4.db";
}

// "/LUTs/<kind>/<FNV-1a 64 of the id>.mlut" (camera ".clut").
inline std::string local_path_of(cloud_kind_t kind, const std::string& id) {
    return std::string("/LUTs/") + kind_folder(kind) + "/" + std::to_string(fnv1a64(id)) +
           (kind == cloud_kind_t::camera ? ".clut" : ".mlut");
}

// The reference tables of the peer's fixture name these. The camera database
// holds one profile per vendor, model and format, so every camera profile of
// a test has a model of its own ("model-<id>").
inline constexpr const char* camera_vendor = "vendor-alpha";
inline constexpr const char* camera_format = "format-alpha-log";

struct listed_t {
    std::string id;
    int32_t revision = 2;
    bool published = true;
    bool video = true;
    std::optional<std::string> local_path = std::nullopt;  // what the service says, if anything
};

// A user container of its own (VORLANCE_USER_LOCAL points at it for the
// case's life) and a folder of profile files the peer serves.
struct cloud_fixture_t {
    ContainerFixture container;
    std::filesystem::path sources = next_container_root();
    std::vector<uint8_t> lut_key = random_key();
    nlohmann::json files = nlohmann::json::object();

    static std::vector<uint8_t> random_key() {
        std::vector<uint8_t> key(32);
        EXPECT_EQ(RAND_bytes(key.data(), 32), 1);
        return key;
    }

    // A real profile file for the id, served as "<id>.xmp"; returns its bytes.
    std::string serve_profile(cloud_kind_t kind, const std::string& id) {
        fixtures::profile_fixture_t fixture;
        fixture.kind = kind == cloud_kind_t::camera ? fixtures::ProfileKind::camera : fixtures::ProfileKind::film;
        fixture.attributes = {{"nsid", id}, {"nscaption", "Caption " + id}};
        fixture.luts = {{fixtures::square_lut_png(2)}};
        const std::string bytes = fixtures::make_profile_xmp(fixture, lut_key);
        const std::filesystem::path path = sources / (id + ".xmp");
        write_text(path, bytes);
        files[id + ".xmp"] = {{"path", path.string()}};
        return bytes;
    }

    // The served file of the id comes in eight pieces, `chunk_delay` seconds apart.
    void serve_slowly(const std::string& id, double chunk_delay) {
        files[id + ".xmp"]["fault"] = "slow";
        files[id + ".xmp"]["chunk_delay"] = chunk_delay;
    }

    // The list entry of a profile served by serve_profile.
    nlohmann::json entry(cloud_kind_t kind, const listed_t& listed) {
        const std::string bytes = serve_profile(kind, listed.id);
        nlohmann::json j = {{"id", listed.id},
                            {"url", "{files}/" + listed.id + ".xmp"},
                            {"file_size", bytes.size()},
                            {"revision", listed.revision},
                            {"caption", "Caption " + listed.id},
                            {"author", "Test Lab"},
                            {"maintainer", "Test Lab"},
                            {"datetime", 1709942400},
                            {"updated_at", 1709942400},
                            {"is_published", listed.published},
                            {"is_video_enabled", listed.video}};
        if (kind == cloud_kind_t::camera) {
            j["vendor_id"] = camera_vendor;
            j["model_id"] = "model-" + listed.id;
            j["format_id"] = camera_format;
        } else {
            // Known, so that opening a storage has nothing to fill in from the file.
            j["expand_mode"] = 0;
            j["expand_impact"] = 1.0;
        }
        if (listed.local_path) j["local_path"] = *listed.local_path;
        return j;
    }

    // A scenario whose list of the kind holds the entries, with the files served.
    Scenario scenario(cloud_kind_t kind, const nlohmann::json& list, nlohmann::json setup = nlohmann::json::object()) {
        setup["files"] = files;
        setup["results"][list_method(kind)] = list;
        return make_scenario(setup);
    }

    std::filesystem::path db(cloud_kind_t kind) const { return container.container / kind_db(kind); }
    std::filesystem::path file_of(cloud_kind_t kind, const std::string& id) const {
        return container.container.string() + local_path_of(kind, id);
    }
    std::string sql(cloud_kind_t kind, const std::string& statement) const { return sqlite3_cli(db(kind), statement); }
};

// Profiles of every kind for a whole run: two films, one print medium and one
// camera.
inline const std::map<cloud_kind_t, std::vector<std::string>>& every_kind_profiles() {
    static const std::map<cloud_kind_t, std::vector<std::string>> profiles = {
        {cloud_kind_t::film, {"film-a", "film-b"}},
        {cloud_kind_t::print, {"print-a"}},
        {cloud_kind_t::camera, {"camera-a"}}};
    return profiles;
}

// A scenario whose lists hold every_kind_profiles, with their files served.
inline Scenario serve_every_kind(cloud_fixture_t& cloud) {
    nlohmann::json setup;
    for (const auto& [kind, ids] : every_kind_profiles()) {
        nlohmann::json list = nlohmann::json::array();
        for (const auto& id : ids) list.push_back(cloud.entry(kind, {id}));
        setup["results"][list_method(kind)] = list;
    }
    setup["files"] = cloud.files;
    return make_scenario(setup);
}

// The container holds each profile as the peer served it, and the kind's
// database lists exactly those.
inline void expect_installed(const cloud_fixture_t& cloud,
                             const std::map<cloud_kind_t, std::vector<std::string>>& profiles) {
    for (const auto& [kind, ids] : profiles) {
        std::vector<std::string> sorted = ids;
        std::sort(sorted.begin(), sorted.end());
        std::string rows;
        for (const auto& id : sorted) {
            EXPECT_EQ(read_text(cloud.file_of(kind, id)), read_text(cloud.sources / (id + ".xmp"))) << id;
            rows += id + "\n";
        }
        EXPECT_EQ(cloud.sql(kind, "SELECT id FROM profiles ORDER BY id;"), rows) << kind_folder(kind);
    }
}

}  // namespace vorlance::testing
