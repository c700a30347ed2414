#include "vorlance/user/StateProfiles.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <nlohmann/json.hpp>
#include <sstream>

#include "ContainerFixture.h"
#include "vorlance/user/PrintMediaList.h"

namespace vorlance {
namespace {

namespace fs = std::filesystem;
using nlohmann::json;

// A reference with values of a resolution long gone.
states::CLutFile stale(const std::string& id) {
    states::CLutFile ref;
    ref.id = id;
    ref.is_exist = true;
    ref.local_path = "/old/path.xmp";
    ref.cache_dir_path = "/old/cache";
    ref.storage_dir_path = "/old/store";
    ref.id_hash = 7;
    return ref;
}

void expect_unresolved(const states::CLutFile& ref, const std::string& id) {
    EXPECT_EQ(ref.id, id);
    EXPECT_FALSE(ref.is_exist);
    EXPECT_TRUE(ref.local_path.empty());
    EXPECT_TRUE(ref.cache_dir_path.empty());
    EXPECT_TRUE(ref.storage_dir_path.empty());
}

struct Resolving : vorlance::testing::ContainerFixture {
    std::shared_ptr<platform::User> user = open();
    common::profile::ProfileInfo film = install(*user->film_storage(), "kodak-vision3-250d", "/LUTs/film");
    common::profile::ProfileInfo paper = install(*user->print_storage(), "paper-a", "/LUTs/print");
    std::string camera_path = install_camera(*user, "arri-alexa-logc");
    State state;

    Resolving() {
        print::sync_print_media_list(*user);
        state.film.profile = stale(film.id);
        state.print_options.print_media.profile = stale("cineon:film-log");
        state.input.camera.profile = stale("arri-alexa-logc");
    }
};

TEST(StateProfiles, FilmReferenceFoundOrMissing) {
    Resolving r;
    ASSERT_FALSE(resolve_film_profile(r.state, r.film.id, *r.user));
    const states::CLutFile& ref = r.state.film.profile;
    EXPECT_EQ(ref.local_path, r.film.local_path);
    EXPECT_EQ(ref.storage_dir_path, r.container.string());
    EXPECT_EQ(ref.cache_dir_path, r.user->film_cache_dir());
    EXPECT_EQ(ref.id_hash, fnv1a64(r.film.id));
    EXPECT_TRUE(ref.is_exist);
    EXPECT_EQ(ref.full_path(), r.container.string() + r.film.local_path);

    fs::remove(ref.full_path());
    ASSERT_FALSE(resolve_film_profile(r.state, r.film.id, *r.user));
    EXPECT_FALSE(r.state.film.profile.is_exist);

    // A missing film profile (an empty id too) ends the resolution while the
    // film stage is on; the later references are not touched.
    for (const char* id : {"unknown-film", ""}) {
        Resolving missing;
        missing.state.film.profile.id = id;
        const Error error = resolve_state_profiles(missing.state, *missing.user, nullptr);
        EXPECT_EQ(error.code(), 602) << id;
        EXPECT_EQ(error.message(), "Film profile has not been found...");
        expect_unresolved(missing.state.film.profile, id);
        EXPECT_EQ(missing.state.print_options.print_media.profile.local_path, "/old/path.xmp");
        EXPECT_EQ(missing.state.input.camera.profile.local_path, "/old/path.xmp");
    }
    // With the film stage off it is no error, and the rest is resolved.
    Resolving off;
    off.state.film.enabled = false;
    off.state.film.profile.id = "unknown-film";
    ASSERT_FALSE(resolve_state_profiles(off.state, *off.user, nullptr));
    expect_unresolved(off.state.film.profile, "unknown-film");
    EXPECT_TRUE(off.state.print_options.print_media.profile.local_path.empty());  // resolved: a built-in
}

TEST(StateProfiles, PathsThatLeaveTheContainerAreMissing) {
    Resolving r;
    auto outside = r.film;
    outside.id = "outside-film";
    outside.local_path = "/../../etc/passwd";
    ASSERT_FALSE(r.user->film_storage()->update_locked(outside, false));
    EXPECT_EQ(resolve_film_profile(r.state, "outside-film", *r.user).code(), 602);
    expect_unresolved(r.state.film.profile, "outside-film");

    r.install_camera(*r.user, "outside-camera", false, "LUTs/camera/glued.clut");
    r.state.input.space.type = states::VRLN_Camera;
    EXPECT_EQ(resolve_camera_profile(r.state, "outside-camera", *r.user, nullptr).message(),
              "Camera profile has not been found...");
    expect_unresolved(r.state.input.camera.profile, "outside-camera");
}

TEST(StateProfiles, PrintMediaReference) {
    struct Case {
        const char* what;
        bool print_enabled;
        std::string id;
        bool compensate_paper, normalize, cineon;  // the switches afterwards
    };
    const Case cases[] = {
        // Print off: the film takes the switches of "linear", whatever is named.
        {"print off", false, "kodak:endura-glossy:paper", false, true, false},
        {"cineon", true, "cineon:film-log", true, false, true},
        {"endura", true, "kodak:endura-glossy:paper", false, false, false},
        {"installed", true, "paper-a", true, false, false},
        // Not in the list: no error, and the switches stay as they were.
        {"unknown", true, "no-such-paper", true, true, true},
    };
    for (const Case& c : cases) {
        Resolving r;
        r.state.print_options.enabled = c.print_enabled;
        r.state.film.compensate_paper = true;
        r.state.film.profile.normalize = true;
        r.state.print_options.cineon_print_space = true;
        r.state.print_options.print_media.profile = stale(c.id);
        ASSERT_FALSE(resolve_print_media(r.state, c.id, *r.user)) << c.what;
        const states::CLutFile& ref = r.state.print_options.print_media.profile;
        EXPECT_EQ(r.state.film.compensate_paper, c.compensate_paper) << c.what;
        EXPECT_EQ(r.state.film.profile.normalize, c.normalize) << c.what;
        EXPECT_EQ(r.state.print_options.cineon_print_space, c.cineon) << c.what;
        EXPECT_EQ(ref.id, c.id);
        if (std::string(c.what) == "installed") {
            EXPECT_EQ(ref.storage_dir_path, r.container.string());
            EXPECT_EQ(ref.cache_dir_path, r.user->print_cache_dir());
            EXPECT_EQ(ref.local_path, r.paper.local_path);
            EXPECT_EQ(ref.id_hash, fnv1a64("paper-a"));
            EXPECT_TRUE(ref.is_exist);
        } else if (std::string(c.what) == "cineon" || std::string(c.what) == "endura") {
            // A built-in: a default reference that only carries the id.
            expect_unresolved(ref, c.id);
            EXPECT_EQ(ref.id_hash, fnv1a64(c.id));
            EXPECT_TRUE(ref.normalize);
        } else {
            expect_unresolved(ref, c.id);
        }
    }
    // The installed medium counts as there even when its file went away.
    Resolving r;
    fs::remove(r.container.string() + r.paper.local_path);
    ASSERT_FALSE(resolve_print_media(r.state, "paper-a", *r.user));
    EXPECT_TRUE(r.state.print_options.print_media.profile.is_exist);
}

TEST(StateProfiles, CameraReferenceOnlyWithTheCameraInput) {
    Resolving r;
    r.state.input.space.type = states::VRLN_Camera;
    r.state.input.camera.enabled = false;
    r.state.film.compression_enabled = true;
    fs::remove(r.container.string() + r.camera_path);
    ASSERT_FALSE(resolve_camera_profile(r.state, "arri-alexa-logc", *r.user, nullptr));
    const states::CLutFile& ref = r.state.input.camera.profile;
    EXPECT_TRUE(r.state.input.camera.enabled);
    EXPECT_FALSE(r.state.film.compression_enabled);
    EXPECT_FALSE(ref.is_exist);  // found, but its file is gone
    EXPECT_EQ(ref.local_path, r.camera_path);
    EXPECT_EQ(ref.storage_dir_path, r.container.string());
    EXPECT_EQ(ref.cache_dir_path, r.user->camera_cache_dir());

    const Error missing = resolve_camera_profile(r.state, "red-komodo", *r.user, nullptr);
    EXPECT_EQ(missing.code(), 602);
    EXPECT_EQ(missing.message(), "Camera profile has not been found...");

    // Another input space: the reference is left unresolved, and the space
    // is taken from the catalogue when there is one.
    Resolving other;
    other.state.input.space.type = 0;
    other.state.input.space.id = "rec_709_g22";
    other.state.input.space.name = "changed";
    ASSERT_FALSE(resolve_camera_profile(other.state, "arri-alexa-logc", *other.user, nullptr));
    expect_unresolved(other.state.input.camera.profile, "arri-alexa-logc");
    EXPECT_EQ(other.state.input.space.name, "changed");
    const auto catalogue = std::make_shared<const processor::video::StreamInputPlugin>();
    ASSERT_FALSE(resolve_camera_profile(other.state, "arri-alexa-logc", *other.user, catalogue));
    EXPECT_EQ(other.state.input.space.name, catalogue->get_space(catalogue->get_index_by_id("rec_709_g22")).name);
}

// A state file written on another machine: its references name profiles of
// this container but carry that machine's paths, claims and hashes.
TEST(StateProfiles, LoadStateWithTheContainer) {
    Resolving r;
    // Kept in its order: the reader takes each record's class version from
    // the first object of that record it meets.
    nlohmann::ordered_json document;
    std::ifstream(std::string(VORLANCE_STATE_FIXTURES) + "/state_v7.json") >> document;
    nlohmann::ordered_json& s = document.at("state");
    s["film"]["enabled"] = true;
    s["film"]["profile"]["id"] = r.film.id;
    s["film"]["profile"]["local_path"] = "/home/someone/else.xmp";
    s["film"]["profile"]["storage_dir_path"] = "/";
    s["print_options"]["enabled"] = true;
    s["print_options"]["print_media"]["profile"]["id"] = "paper-a";
    s["input"]["camera"]["profile"]["id"] = "arri-alexa-logc";
    ASSERT_EQ(s["input"]["space.id"], "camera");

    const auto catalogue = std::make_shared<const processor::video::StreamInputPlugin>();
    State state;
    std::istringstream in(document.dump());
    const Error loaded = load_state(state, in, *r.user, catalogue);
    ASSERT_FALSE(loaded) << loaded.message();
    EXPECT_EQ(state.input.space.type, states::VRLN_Camera);
    for (const states::CLutFile* ref :
         {&state.film.profile, &state.print_options.print_media.profile, &state.input.camera.profile}) {
        EXPECT_EQ(ref->storage_dir_path, r.container.string()) << ref->id;
        EXPECT_TRUE(ref->is_exist) << ref->id;
        EXPECT_EQ(ref->id_hash, fnv1a64(ref->id)) << ref->id;
        EXPECT_TRUE(fs::exists(ref->full_path())) << ref->id;
    }
    EXPECT_EQ(state.input.camera.profile.local_path, r.camera_path);
    EXPECT_TRUE(state.input.camera.enabled);

    // The same file with a film that is not installed fails the load; so does
    // a file that is no state at all.
    s["film"]["profile"]["id"] = "not-installed";
    State failed;
    std::istringstream missing(document.dump());
    EXPECT_EQ(load_state(failed, missing, *r.user, catalogue).code(), 602);
    State garbage;
    std::istringstream text("{\"state\": 5");
    EXPECT_EQ(load_state(garbage, text, *r.user, catalogue).code(), 400);
}

}  // namespace
}  // namespace vorlance
