// The profile bundle through its port and the production bundle service,
// against the HTTPS test peer and into real containers: what a production run
// installs, what it keeps, and how each failure reaches the workflow.

#include <gtest/gtest.h>
#include <openssl/rand.h>

#include <chrono>
#include <condition_variable>
#include <filesystem>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "BundleTestSupport.h"
#include "LogCapture.h"
#include "SqliteCli.h"
#include "TestPeer.h"
#include "vorlance/foundation/Hash.h"
#include "vorlance/platform/services/ProductionServices.h"
#include "vorlance/platform/services/ProfileBundle.h"

namespace vorlance::platform::fetcher {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using testing::make_bundle;
using testing::read_text;
using testing::text_entry;
using testing::write_text;

// What the workflow would receive from one bundle update.
class BundleOutcome {
public:
    // The three lambdas capture this, so the object must keep its address and outlive the update
    // it listens to. BundlePortTest::update() therefore holds it in a unique_ptr, which can be
    // returned without moving the object itself.
    production_bundle_callbacks_t callbacks() {
        production_bundle_callbacks_t callbacks;
        callbacks.on_progress = [this](production_bundle_progress_t p) {
            std::lock_guard lock(mutex_);
            // Progress does not notify ended_, because a percentage is no end of the update;
            // wait() looks at results and failures alone.
            percents_.push_back(p.percent);
        };
        callbacks.on_result = [this](production_bundle_result_t r) {
            std::lock_guard lock(mutex_);
            // Results and failures are appended instead of overwritten, so a terminal callback
            // that came twice would show as a size of 2 where the tests demand 1.
            results_.push_back(r);
            ended_.notify_all();
        };
        callbacks.on_failure = [this](production_bundle_failure_t f) {
            std::lock_guard lock(mutex_);
            failures_.push_back(f);
            ended_.notify_all();
        };
        return callbacks;
    }

    // Waits for the terminal callback; a hang fails the test.
    bool wait() {
        std::unique_lock lock(mutex_);
        // The predicate is tested under the lock before any waiting, so a terminal callback that
        // arrived before wait() was called is not missed, and a spurious wake-up does not end the
        // wait. After 60 seconds without an end the answer is false.
        return ended_.wait_for(lock, 60s, [&] { return !results_.empty() || !failures_.empty(); });
    }

    // The getters hand out copies made under the lock, so a test can read them while callbacks may
    // still arrive. A reference into the returned vector dies with the full expression, which is
    // why tests copy the element they want to keep.
    std::vector<production_bundle_result_t> results() const {
        std::lock_guard lock(mutex_);
        return results_;
    }
    std::vector<production_bundle_failure_t> failures() const {
        std::lock_guard lock(mutex_);
        return failures_;
    }
    std::vector<uint64_t> percents() const {
        std::lock_guard lock(mutex_);
        return percents_;
    }

private:
    // Mutable because the const getters have to lock it as well.
    mutable std::mutex mutex_;
    std::condition_variable ended_;
    std::vector<uint64_t> percents_;
    std::vector<production_bundle_result_t> results_;
    std::vector<production_bundle_failure_t> failures_;
};

// Runs the real port and service against a fresh container for each test. The members depend on
// each other in declaration order: base comes from container, and tmpdir, key and sources come
// from base, so moving one above what it uses would read an uninitialised member. The user is
// opened later, in SetUp(), and is released before the container because members are destroyed in
// reverse.
class BundlePortTest : public ::testing::Test {
protected:
    testing::ContainerFixture container;
    fs::path base = container.root.parent_path();
    testing::ScopedEnv tmpdir{"TMPDIR", (base / "tmp").string()};
    std::vector<uint8_t> key = testing::generated_profile_key(base);
    // The process id gives each test process its own token, and the text is distinctive enough for
    // FailuresCarryTheirPhase to search error messages for it.
    std::string token = "bundle-token-" + std::to_string(::getpid());
    fs::path sources = base / "sources";
    std::shared_ptr<User> user;

    void SetUp() override {
        // TMPDIR already names this folder but nothing has created it yet, so it has to exist
        // before a test starts working with temporary files.
        fs::create_directories(base / "tmp");
        user = container.open();
    }

    // A profile file of ours on disk, for a bundle entry.
    nlohmann::json film_entry(const std::string& folder, const std::string& name, const std::string& id,
                              int revision = 1, const std::string& caption = std::string()) {
        // The same file has two names: film_entry("film", "f1.mlut", ...) writes
        // sources/film/f1.mlut and lists it in the archive as LUTs/film/f1.mlut. Tests later
        // compare the installed file with the one under sources. A second call with the same
        // folder and name overwrites the first source file.
        const fs::path path = sources / folder / name;
        write_text(path, testing::film_profile_xmp(id, revision, key, caption));
        // nlohmann::json turns a list of pairs that start with a string into an object, so this is
        // one entry with the keys name and path.
        return {{"name", "LUTs/" + folder + "/" + name}, {"path", path.string()}};
    }
    nlohmann::json camera_entry(const std::string& name, const std::string& id,
                                const std::string& format = "format-alpha-log") {
        // Camera files share one source folder and are written at revision 1; the format is the
        // part a test can vary, so that two cameras of the same vendor and model differ.
        const fs::path path = sources / "camera" / name;
        write_text(path, testing::camera_profile_xmp(id, 1, key, format));
        return {{"name", "LUTs/camera/" + name}, {"path", path.string()}};
    }
    static nlohmann::json references_entry() {
        return text_entry("LUTs/references.json", testing::camera_references_json());
    }

    // The bundle with its tree's folders and the entries given.
    fs::path bundle(const std::string& name, std::initializer_list<nlohmann::json> entries) {
        // The folder entries come first and the given ones follow in their order. The name also
        // becomes the archive's file name under base, so two bundles of one test need different
        // names unless the later one may replace the earlier.
        nlohmann::json all = testing::profile_tree_folders();
        for (const auto& entry : entries) all.push_back(entry);
        const fs::path path = base / (name + ".zip");
        EXPECT_TRUE(make_bundle(path, all));
        return path;
    }

    // One update through the port and the service, to its end.
    std::unique_ptr<BundleOutcome> update(nlohmann::json bundle_setup) {
        // Only a missing token is filled in. A test that sets its own gives the peer a different
        // token from the one the port sends, which is how the forbidden case gets its 403. The
        // setup is taken by value, so the caller's copy stays as it was.
        if (!bundle_setup.contains("token")) bundle_setup["token"] = token;
        const auto scenario = testing::make_scenario({{"bundle", bundle_setup}});
        auto options = common::profile::bundle_transfer_options_t::from_process();
        // A transfer that moves too little data is given up after 2 seconds, so the stall case
        // ends with a timeout long before the 60 seconds of wait() run out.
        options.low_speed_seconds = 2;
        auto port = std::make_shared<bundle_port_t>(user, scenario.base, token, key, options);
        ProductionBundleService service(port);
        auto outcome = std::make_unique<BundleOutcome>();
        // The 7 is the generation the caller chooses; the service hands it back in the result,
        // where InstallsEveryKindAndCountsWhatTheDatabasesList checks it.
        const auto handle = service.update(7, outcome->callbacks());
        EXPECT_TRUE(handle);
        // EXPECT and not ASSERT, because a fatal assertion needs a function that returns void.
        // After a timeout the outcome comes back empty, and the caller's check of its size fails
        // next.
        EXPECT_TRUE(outcome->wait()) << "the update never ended";
        return outcome;
    }

    // Reads the database file with the sqlite3 command line instead of the storage classes, so a
    // test sees what was really written. Columns are joined by a bar and each row ends with a
    // newline, which is the form of the expected strings.
    std::string sql(const std::string& db, const std::string& query) const {
        return testing::sqlite3_cli(fs::path(user->container_dir()) / db, query);
    }
};

TEST_F(BundlePortTest, AddressGetsOneSlash) {
    EXPECT_EQ(bundle_address("https://h/p"), "https://h/p/raw_profiles.vorlsbundle");
    EXPECT_EQ(bundle_address("https://h/p/"), "https://h/p/raw_profiles.vorlsbundle");
    // An empty base gets no slash at all, so the result is the bare file name and not a path from
    // the root.
    EXPECT_EQ(bundle_address(""), "raw_profiles.vorlsbundle");
    // Each of the four calls spoils exactly one argument (address, token, key, user) and leaves
    // the others good, so each refusal can be traced to that argument.
    EXPECT_THROW(bundle_port_t(user, "", token, key), std::invalid_argument);
    EXPECT_THROW(bundle_port_t(user, "https://h", "", key), std::invalid_argument);
    EXPECT_THROW(bundle_port_t(user, "https://h", token, {}), std::invalid_argument);
    EXPECT_THROW(bundle_port_t(nullptr, "https://h", token, key), std::invalid_argument);
}

TEST_F(BundlePortTest, InstallsEveryKindAndCountsWhatTheDatabasesList) {
    const fs::path archive =
        bundle("full", {film_entry("film", "f1.mlut", "film-1"), film_entry("film", "f2.mlut", "film-2"),
                        film_entry("print", "p1.mlut", "print-1"), camera_entry("c1.clut", "camera-1"),
                        camera_entry("c2.clut", "camera-2", "format-alpha-raw"), references_entry()});
    const auto outcome = update({{"path", archive.string()}});
    // The streamed message is evaluated only when the assertion fails, so failures()[0] is not
    // touched while the list is empty.
    ASSERT_TRUE(outcome->failures().empty()) << outcome->failures()[0].error.message;
    ASSERT_EQ(outcome->results().size(), 1u);
    const auto result = outcome->results()[0];
    EXPECT_EQ(result.generation, 7u);
    EXPECT_EQ(result.counts.film, 2u);
    EXPECT_EQ(result.counts.print, 1u);
    EXPECT_EQ(result.counts.camera, 2u);
    // This one is fatal because back() on an empty vector is undefined.
    ASSERT_FALSE(outcome->percents().empty());
    EXPECT_EQ(outcome->percents().back(), 100u);

    const fs::path container_dir = user->container_dir();
    EXPECT_EQ(read_text(container_dir / "LUTs" / "film" / "f1.mlut"), read_text(sources / "film" / "f1.mlut"));
    EXPECT_EQ(sql("film_profiles_1_4.db", "SELECT id, revision, db_version, is_published FROM profiles ORDER BY id;"),
              "film-1|1|1200|1\nfilm-2|1|1200|1\n");
    const auto film = user->film_storage()->get_locked("film-1", -1);
    ASSERT_TRUE(film);
    // The stored path begins with a slash but is relative to the container folder. Joining it with
    // the path operator / would drop the container part, so it has to be appended as text.
    EXPECT_EQ(film->local_path, "/LUTs/film/f1.mlut");
    EXPECT_EQ(film->file_size, 3u) << "film rows count their LUTs";
    EXPECT_EQ(film->caption, "Film film-1");
    EXPECT_EQ(sql("print_profiles_1_4.db", "SELECT id FROM profiles;"), "print-1\n");
    // Both cameras have the same vendor and model and differ in the format alone, so two rows show
    // that the format given in each file reaches its own row.
    EXPECT_EQ(sql("camera_profile_1_4.db", "SELECT id, vendor_id, model_id, format_id FROM profiles ORDER BY id;"),
              "camera-1|vendor-alpha|model-alpha-1|format-alpha-log\n"
              "camera-2|vendor-alpha|model-alpha-1|format-alpha-raw\n");
    const auto camera = user->camera_storage()->get_by_key("camera-1", -1);
    ASSERT_TRUE(camera);
    EXPECT_EQ(camera->local_path, "/LUTs/camera/c1.clut");
    EXPECT_EQ(camera->file_size, fixtures::square_lut_png(2).size()) << "camera rows carry their payload's length";
    EXPECT_EQ(sql("camera_profile_1_4.db", "SELECT id, is_published FROM vendors;"), "vendor-alpha|1\n");
}

// A successful update may report no percentage whatever: the result arrives while the list stays
// empty. A receiver must take on_result as the end and not wait for 100.
TEST_F(BundlePortTest, OnlyTheDownloadReportsProgress) {
    const fs::path archive = bundle("quiet", {film_entry("film", "f1.mlut", "film-1"), references_entry()});
    const auto outcome = update({{"path", archive.string()}, {"fault", "no-length"}});
    ASSERT_EQ(outcome->results().size(), 1u);
    EXPECT_TRUE(outcome->percents().empty()) << "no length, no download progress, and the extraction reports none";
}

TEST_F(BundlePortTest, ACurrentRowIsKeptWhileItsFileIsReplacedAndCameraRowsAreRewritten) {
    // Installed before: film-1 at revision 3 under an old caption, camera-1 under another caption.
    common::profile::ProfileInfo old_film = testing::ContainerFixture::film_record("film-1", "/LUTs/film");
    // The bundle below brings film-1 at revision 3 too. With equal revisions the stored row counts
    // as current and keeps its caption, although the file it points to is replaced.
    old_film.revision = 3;
    old_film.caption = "Old caption";
    old_film.local_path = "/LUTs/film/f1.mlut";
    // The text differs from the bundle's file on purpose; otherwise the comparison after the
    // update could not tell a replaced file from one left alone.
    write_text(fs::path(user->container_dir()) / "LUTs" / "film" / "f1.mlut", "an older file");
    // The storage calls return an error that tests false on success, hence ASSERT_FALSE for a
    // write that must work.
    ASSERT_FALSE(user->film_storage()->update_locked(old_film, false));
    vorlance::camera::ProfileInfo old_camera;
    old_camera.id = "camera-1";
    old_camera.caption = "Old camera";
    old_camera.is_published = true;
    old_camera.local_path = "/LUTs/camera/c1.clut";
    ASSERT_FALSE(user->camera_storage()->update_camera_profile(old_camera));

    const fs::path archive = bundle("update", {film_entry("film", "f1.mlut", "film-1", 3, "New caption"),
                                               camera_entry("c1.clut", "camera-1"), references_entry()});
    const auto outcome = update({{"path", archive.string()}});
    ASSERT_EQ(outcome->results().size(), 1u);
    const fs::path container_dir = user->container_dir();
    EXPECT_EQ(read_text(container_dir / "LUTs" / "film" / "f1.mlut"), read_text(sources / "film" / "f1.mlut"));
    EXPECT_EQ(user->film_storage()->get_locked("film-1", -1)->caption, "Old caption");
    // Camera rows follow the other rule: the old caption gives way to the one from the bundle's
    // file.
    EXPECT_EQ(user->camera_storage()->get_by_key("camera-1", -1)->caption, "Camera camera-1");
}

TEST_F(BundlePortTest, ReferencesAreWrittenWithoutCameraProfilesAndOtherFoldersCountInFull) {
    // A print profile installed before the bundle, which brings none.
    write_text(fs::path(user->container_dir()) / "LUTs" / "print" / "old.mlut",
               testing::film_profile_xmp("print-old", 1, key));
    const fs::path archive = bundle("films only", {film_entry("film", "f1.mlut", "film-1"), references_entry()});
    const auto outcome = update({{"path", archive.string()}});
    ASSERT_EQ(outcome->results().size(), 1u);
    EXPECT_EQ(outcome->results()[0].counts.film, 1u);
    // The print file had no row before and is not in the bundle, yet it counts. Registration goes
    // over the container's folders, so the counts tell what is installed after the update and not
    // what the bundle carried.
    EXPECT_EQ(outcome->results()[0].counts.print, 1u);
    EXPECT_EQ(outcome->results()[0].counts.camera, 0u);
    // Three queries in one call print one after the other: one vendor, two formats, then the 0 of
    // the profile count. The reference tables are filled although no camera profile exists.
    EXPECT_EQ(sql("camera_profile_1_4.db",
                  "SELECT id FROM vendors; SELECT id FROM formats ORDER BY id; SELECT count(*) FROM profiles;"),
              "vendor-alpha\nformat-alpha-log\nformat-alpha-raw\n0\n");
}

// A bundle installs as a set or not at all. One file of it that is no sound
// profile refuses the whole bundle before anything is copied: the sound
// profile installed before stays, and no row changes.
TEST_F(BundlePortTest, AnUnsoundProfileInTheBundleInstallsNothingOfIt) {
    const fs::path installed = fs::path(user->container_dir()) / "LUTs" / "film" / "a.mlut";
    write_text(installed, testing::film_profile_xmp("film-a", 1, key));
    // A bundle of references alone makes the service register film-a, which until now was only a
    // file on disk.
    const auto before = update({{"path", bundle("before", {references_entry()}).string()}});
    ASSERT_EQ(before->results().size(), 1u) << "the installed profile is registered";
    // Taken after the first update, because that update writes databases into the container. An
    // earlier snapshot would differ from the later ones even if the refused bundles changed
    // nothing.
    const auto tree_before = testing::tree_snapshot(user->container_dir());
    const std::string rows_before = sql("film_profiles_1_4.db", "SELECT id, revision FROM profiles ORDER BY id;");
    ASSERT_EQ(rows_before, "film-a|1\n");

    const fs::path broken = sources / "film" / "b.mlut";
    write_text(broken, "<x:xmpmeta this is not XMP");
    const fs::path page = sources / "print" / "p.mlut";
    write_text(page, "<html><body>Please sign in to use this network</body></html>");
    struct Case {
        const char* name;
        nlohmann::json unsound;  // the entry that spoils the bundle
        std::string message;
    };
    const Case cases[] = {
        {"a film file that is not XMP",
         {{"name", "LUTs/film/b.mlut"}, {"path", broken.string()}},
         "The bundle's profile LUTs/film/b.mlut is not sound, so nothing of the bundle was installed: it cannot be "
         "read as a profile"},
        {"a page in the print folder",
         {{"name", "LUTs/print/p.mlut"}, {"path", page.string()}},
         "The bundle's profile LUTs/print/p.mlut is not sound, so nothing of the bundle was installed: it carries "
         "no LUT"},
    };
    for (const Case& c : cases) {
        // The unsound entry sits between sound ones, and film-a comes at revision 2 while revision
        // 1 is installed. Had any part been copied or registered, the file, the row or the camera
        // count would show it.
        const fs::path archive = bundle(
            c.name, {film_entry("film", "a.mlut", "film-a", 2), c.unsound, film_entry("film", "c.mlut", "film-c"),
                     camera_entry("c1.clut", "camera-1"), references_entry()});
        const auto outcome = update({{"path", archive.string()}});
        EXPECT_TRUE(outcome->results().empty()) << c.name;
        ASSERT_EQ(outcome->failures().size(), 1u) << c.name;
        EXPECT_EQ(outcome->failures()[0].error.code, 6) << c.name;
        // Searching backwards from position 0 can match only at the start, so a result of 0 means
        // the message begins with the expected text; what follows it is left open.
        EXPECT_EQ(outcome->failures()[0].error.message.rfind(c.message, 0), 0u)
            << c.name << ": " << outcome->failures()[0].error.message;
        EXPECT_EQ(testing::tree_snapshot(user->container_dir()), tree_before) << c.name;
        EXPECT_EQ(sql("film_profiles_1_4.db", "SELECT id, revision FROM profiles ORDER BY id;"), rows_before);
        EXPECT_EQ(sql("camera_profile_1_4.db", "SELECT count(*) FROM profiles;"), "0\n");
    }
}

// A copy that fails half-way (here a folder stands where the bundle has a
// file, the last in path order) puts back every file it had replaced: the
// container keeps its old set whole, nothing new is registered, and no
// staging folder stays behind.
TEST_F(BundlePortTest, ACopyThatFailsHalfWayKeepsTheOldSet) {
    const fs::path film = fs::path(user->container_dir()) / "LUTs" / "film";
    // The old files are written without rows, so the counts of 0 after the failure show that
    // registration did not run.
    for (const char* id : {"a", "b", "c"}) {
        write_text(film / (std::string(id) + ".mlut"), testing::film_profile_xmp(std::string("film-") + id, 1, key));
    }
    fs::create_directories(film / "d.mlut");
    // A file inside makes the folder non-empty, so it cannot give way to a plain file, and its
    // loss would show in the snapshot.
    write_text(film / "d.mlut" / "kept.txt", "a folder of the user's");
    const auto before = testing::tree_snapshot(user->container_dir());

    const fs::path archive =
        bundle("mixed", {film_entry("film", "a.mlut", "film-a", 2), film_entry("film", "b.mlut", "film-b", 2),
                         film_entry("film", "c.mlut", "film-c", 2), film_entry("film", "d.mlut", "film-d", 2),
                         film_entry("print", "p.mlut", "print-p", 2), references_entry()});
    const auto outcome = update({{"path", archive.string()}});
    EXPECT_TRUE(outcome->results().empty());
    ASSERT_EQ(outcome->failures().size(), 1u);
    EXPECT_EQ(outcome->failures()[0].error.code, 6);
    EXPECT_EQ(outcome->failures()[0].error.message.rfind("Can't copy directory: ", 0), 0u)
        << outcome->failures()[0].error.message;
    EXPECT_EQ(testing::tree_snapshot(user->container_dir()), before);
    EXPECT_EQ(sql("film_profiles_1_4.db", "SELECT count(*) FROM profiles;"), "0\n");
    EXPECT_EQ(sql("print_profiles_1_4.db", "SELECT count(*) FROM profiles;"), "0\n");

    // Once the folder is out of the way, the same bundle installs whole.
    fs::remove_all(film / "d.mlut");
    // The second run uses the very same archive, which shows that the failed one left nothing in
    // the way. The rows now carry revision 2.
    const auto again = update({{"path", archive.string()}});
    ASSERT_EQ(again->results().size(), 1u);
    for (const char* name : {"a.mlut", "b.mlut", "c.mlut", "d.mlut"}) {
        EXPECT_EQ(read_text(film / name), read_text(sources / "film" / name)) << name;
    }
    EXPECT_EQ(sql("film_profiles_1_4.db", "SELECT id, revision FROM profiles ORDER BY id;"),
              "film-a|2\nfilm-b|2\nfilm-c|2\nfilm-d|2\n");
}

// A file of the container that cannot be read (left by an older installer,
// say) is left out of the databases; it no longer fails every later bundle.
TEST_F(BundlePortTest, TheRegistrationSkipsAnUnreadableFile) {
    write_text(fs::path(user->container_dir()) / "LUTs" / "film" / "junk.mlut", "<x:xmpmeta this is not XMP");
    write_text(fs::path(user->container_dir()) / "LUTs" / "camera" / "junk.clut", "not a camera profile");
    const fs::path archive = bundle(
        "sound", {film_entry("film", "f1.mlut", "film-1"), camera_entry("c1.clut", "camera-1"), references_entry()});
    const auto outcome = update({{"path", archive.string()}});
    ASSERT_TRUE(outcome->failures().empty()) << outcome->failures()[0].error.message;
    ASSERT_EQ(outcome->results().size(), 1u);
    // Two files lie in the film folder and two in the camera folder, but each count is 1: a
    // skipped file is missing from the counts as well as from the tables. The same broken file
    // inside the bundle would have refused the whole update.
    EXPECT_EQ(outcome->results()[0].counts.film, 1u);
    EXPECT_EQ(outcome->results()[0].counts.camera, 1u);
    EXPECT_EQ(sql("film_profiles_1_4.db", "SELECT id FROM profiles;"), "film-1\n");
    EXPECT_EQ(sql("camera_profile_1_4.db", "SELECT id FROM profiles;"), "camera-1\n");
}

// Only what was checked as a profile is installed and registered. What the
// bundle holds below a profile folder (a page in a folder of its own, files
// planted in the reader's cache folder), files that are no profiles by their
// name and folders of no kind are left out, and the log names each; a page
// lying in the container's film folder gets no row.
TEST_F(BundlePortTest, OnlyCheckedProfilesAreInstalledAndRegistered) {
    const fs::path container_dir = user->container_dir();
    const fs::path luts = container_dir / "LUTs";
    write_text(luts / "film" / "zz.mlut", "<html><body>Please sign in to use this network</body></html>");
    const fs::path page = sources / "page.html";
    write_text(page, "<html><body>Please sign in to use this network</body></html>");
    const fs::path archive = bundle("nested", {film_entry("film", "f1.mlut", "film-1"),
                                               film_entry("print", "p1.mlut", "print-1"),
                                               testing::folder_entry("LUTs/film/sub/"),
                                               {{"name", "LUTs/film/sub/bad.mlut"}, {"path", page.string()}},
                                               text_entry("LUTs/film/notes.txt", "notes"),
                                               testing::folder_entry("LUTs/print/cache/"),
                                               text_entry("LUTs/print/cache/planted.meta", "planted"),
                                               testing::folder_entry("LUTs/extra/"),
                                               text_entry("LUTs/extra/e.mlut", "extra"),
                                               references_entry()});
    // The capture has to exist before the update starts, or the lines about the entries left out
    // would be lost.
    testing::LogCapture log;
    const auto outcome = update({{"path", archive.string()}});
    ASSERT_TRUE(outcome->failures().empty()) << outcome->failures()[0].error.message;
    ASSERT_EQ(outcome->results().size(), 1u);
    EXPECT_EQ(outcome->results()[0].counts.film, 1u);
    EXPECT_EQ(outcome->results()[0].counts.print, 1u);

    // The tree, less the cache folders the registration's reader filled.
    std::vector<std::string> installed;
    for (const auto& [path, content] : testing::tree_snapshot(luts)) {
        if (path.find("cache") == std::string::npos) installed.push_back(path);
    }
    EXPECT_EQ(installed, (std::vector<std::string>{"camera", "film", "film/f1.mlut", "film/zz.mlut", "print",
                                                   "print/p1.mlut", "references.json"}));
    // The filter above drops paths that contain "cache", so the planted file needs a check of its
    // own.
    EXPECT_FALSE(fs::exists(luts / "print" / "cache" / "planted.meta"));
    EXPECT_EQ(read_text(luts / "film" / "f1.mlut"), read_text(sources / "film" / "f1.mlut"));
    EXPECT_EQ(sql("film_profiles_1_4.db", "SELECT id, caption, revision FROM profiles;"), "film-1|Film film-1|1\n");
    EXPECT_EQ(sql("print_profiles_1_4.db", "SELECT id FROM profiles;"), "print-1\n");

    // A refused folder is logged once for everything below it, so LUTs/film/sub/ gives one line
    // and bad.mlut none of its own.
    for (const char* left_out : {"LUTs/film/sub/ of the bundle is not installed, nor anything in it",
                                 "LUTs/film/notes.txt of the bundle is "
                                 "not installed",
                                 "LUTs/print/cache/ of the bundle is not installed, nor anything in it",
                                 "LUTs/extra/ of the bundle is not installed, nor anything in it"}) {
        EXPECT_EQ(log.containing(left_out).size(), 1u) << left_out;
    }
    EXPECT_EQ(log.containing("zz.mlut is not registered: it carries no LUT").size(), 1u);
}

// Each failure reaches the workflow once, with its phase, and no text names the token.
TEST_F(BundlePortTest, FailuresCarryTheirPhase) {
    const fs::path good = bundle("good", {film_entry("film", "f1.mlut", "film-1"), references_entry()});
    const fs::path bad_references =
        bundle("bad references", {film_entry("film", "f1.mlut", "film-1"),
                                  text_entry("LUTs/references.json", R"({"camera_vendors": [{"id": 5}]})")});
    const fs::path not_json = bundle("not json", {text_entry("LUTs/references.json", "{camera_vendors")});
    const fs::path no_references = bundle("no references", {film_entry("film", "f1.mlut", "film-1")});
    // The code tells the phase: 5 for a failure in the transfer, 6 for one after it, in the
    // archive, its profiles or its references.
    struct Case {
        const char* name;
        nlohmann::json setup;
        uint8_t code;
        std::string message;  // a prefix
    };
    const std::vector<Case> cases = {
        {"forbidden", {{"path", good.string()}, {"token", "not-the-token"}}, 5, "403 forbidden"},
        {"not found", {{"path", good.string()}, {"fault", "404"}}, 5, "The bundle server answered with status 404"},
        {"cut",
         {{"path", good.string()}, {"fault", "cut"}},
         5,
         "Network error with {host}: Transferred a partial file"},
        {"stall",
         {{"path", good.string()}, {"fault", "stall"}, {"stall", 15}},
         5,
         "Network error with {host}: Timeout was reached"},
        {"HTTP 503 page",
         {{"path", good.string()}, {"fault", "http-503"}},
         5,
         "The bundle server answered with status 503"},
        {"Content-Length beyond the body",
         {{"path", good.string()}, {"fault", "long-length"}},
         5,
         "Network error with {host}: Transferred a partial file"},
        {"not a zip", {{"text", "<html><body>Welcome</body></html>"}}, 6, "Error opening archive: "},
        {"a page with status 200", {{"path", good.string()}, {"fault", "not-json"}}, 6, "Error opening archive: "},
        // The declared half arrives as the bundle: an archive without its end.
        {"Content-Length short of the body",
         {{"path", good.string()}, {"fault", "short-length"}},
         6,
         "Error opening archive: "},
        // Nothing has installed reference tables yet: a bundle without them cannot be registered.
        {"no references",
         {{"path", no_references.string()}},
         6,
         "The camera references of the bundle could not be read"},
        {"bad references", {{"path", bad_references.string()}}, 6, "The camera references of the bundle are malformed"},
        {"references not json", {{"path", not_json.string()}}, 6, "The camera references of the bundle are malformed"},
    };
    // Network errors name the peer's host without the scheme. The peer's address is known only at
    // run time, so the table holds {host} and the loop puts the real text in.
    const std::string host = testing::test_peer().address.substr(std::string("https://").size());
    for (const Case& c : cases) {
        // The cases share one container. This works because each of them must install nothing: a
        // case that succeeded would leave reference tables behind, and the "no references" case
        // depends on there being none.
        const auto outcome = update(c.setup);
        EXPECT_TRUE(outcome->results().empty()) << c.name;
        ASSERT_EQ(outcome->failures().size(), 1u) << c.name;
        const fetcher_error_t error = outcome->failures()[0].error;
        EXPECT_EQ(error.code, c.code) << c.name;
        std::string message = c.message;
        // The 6 is the length of "{host}"; messages without the placeholder stay as they are.
        if (const auto at = message.find("{host}"); at != std::string::npos) message.replace(at, 6, host);
        EXPECT_EQ(error.message.rfind(message, 0), 0u) << c.name << ": " << error.message;
        EXPECT_EQ(error.message.find(token), std::string::npos) << c.name;
        // A bundle that failed in transfer, as an archive or for its references installs nothing.
        EXPECT_FALSE(fs::exists(fs::path(user->container_dir()) / "LUTs" / "film" / "f1.mlut")) << c.name;
    }
}

TEST_F(BundlePortTest, AFullDiskFailsTheDownload) {
    const auto scenario = testing::make_scenario({{"bundle", {{"size", 400000}, {"token", token}}}});
    auto port = std::make_shared<bundle_port_t>(user, scenario.base, token, key);
    ProductionBundleService service(port);
    BundleOutcome outcome;
    // The limit of 65536 bytes is well below the 400000 of the bundle, so the write fails
    // part-way. Waiting inside the lambda keeps the limit in force until the update has ended,
    // which is why this test does not use update().
    const bool ended = testing::with_file_size_limit(64 * 1024, [&] {
        service.update(3, outcome.callbacks());
        return outcome.wait();
    });
    ASSERT_TRUE(ended);
    ASSERT_EQ(outcome.failures().size(), 1u);
    EXPECT_EQ(outcome.failures()[0].error.code, 5);
    // This is the system's text for EFBIG, the error of a write beyond the file-size limit; it
    // must reach the workflow within the message.
    EXPECT_NE(outcome.failures()[0].error.message.find("File too large"), std::string::npos);
}

TEST_F(BundlePortTest, ACancelledUpdateStillInstallsButReportsNothing) {
    const fs::path archive = bundle("cancelled", {film_entry("film", "f1.mlut", "film-1"), references_entry()});
    // The delayed answer leaves time for the cancel to come before the bundle does.
    const auto scenario = testing::make_scenario(
        {{"bundle", {{"path", archive.string()}, {"token", token}, {"fault", "delay"}, {"delay", 0.5}}}});
    auto port = std::make_shared<bundle_port_t>(user, scenario.base, token, key);
    // Declared outside the block because the callbacks point into it, and the work goes on after
    // the service is gone.
    BundleOutcome outcome;
    {
        ProductionBundleService service(port);
        service.update(9, outcome.callbacks())->cancel();
    }
    const fs::path installed = fs::path(user->container_dir()) / "LUTs" / "film" / "f1.mlut";
    const auto deadline = std::chrono::steady_clock::now() + 30s;
    // A cancelled update gives no callback to wait for, so the test polls for the film row, which
    // is written after the files are copied. If it does not appear within 30 seconds the loop ends
    // and the checks below fail instead of hanging.
    while (user->film_storage()->list(-1).empty() && std::chrono::steady_clock::now() < deadline) {
        std::this_thread::sleep_for(20ms);
    }
    EXPECT_TRUE(fs::exists(installed));
    EXPECT_EQ(user->film_storage()->list(-1).size(), 1u);
    // The row can be seen before the update has quite finished, so a wrongly sent callback gets a
    // little time to arrive before the lists are checked.
    std::this_thread::sleep_for(200ms);
    EXPECT_TRUE(outcome.results().empty());
    EXPECT_TRUE(outcome.failures().empty());
}

}  // namespace
}  // namespace vorlance::platform::fetcher
