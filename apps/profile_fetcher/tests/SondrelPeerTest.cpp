// Sondrel run in process with its real update services, against the HTTPS
// test peer, into a fresh container: whole runs followed through the window,
// a failed check, the window closed while a profile still downloads, and the
// settings a run needs, each left unset in turn.

#include <gtest/gtest.h>

#include <QMessageBox>
#include <QTest>
#include <QTimer>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <map>
#include <memory>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "BundleTestSupport.h"
#include "CloudTestSupport.h"
#include "PeerSettings.h"
#include "SondrelHarness.h"
#include "vorlance/platform/services/ProfileVerification.h"
#include "vorlance/platform/services/ServiceFactory.h"
#include "vorlance/platform/winos/FileLock.h"

namespace vorlance::profile_fetcher {
namespace {

namespace fs = std::filesystem;
namespace vt = vorlance::testing;
using platform::fetcher::fetcher_phase_status_t;
using platform::fetcher::fetcher_result_t;
using platform::fetcher::fetcher_snapshot_t;
using platform::fetcher::FetcherController;
using platform::fetcher::IProfileVerificationExecutor;
using platform::fetcher::production_profile_service_config_t;
using testing::finished_run_t;
using testing::outcome_t;
using testing::row_texts_t;
using vt::cloud_kind_t;
using vt::thread_count;
using vt::threads_back_to;
using K = platform::fetcher::profile_kind_t;

// What the verification writes beside a file it parsed and found sound.
std::string checksum_file_of(const fs::path& file) {
    // The digest is computed afresh from the file as it lies on disk, so comparing this text with
    // the .md5 file checks two things at once: the checksum belongs to the present bytes, and the
    // verification finished with its verdict. The comparison is exact; an added newline would fail
    // it.
    const std::string bytes = vt::read_text(file);
    return platform::fetcher::md5_hex(bytes.data(), bytes.size()) + " parsed and sound";
}

// Every download file of a transfer below the folder.
std::vector<std::string> part_files(const fs::path& folder) {
    std::vector<std::string> found;
    // A recursive iterator throws for a folder that does not exist. A container without the folder
    // has no part files, so it gives the empty list instead.
    if (!fs::exists(folder)) return found;
    for (const auto& entry : fs::recursive_directory_iterator(folder)) {
        // Only the file name decides; the whole path is kept so that a failed comparison shows
        // where the file was left.
        if (vt::is_writers_own(entry.path().filename().string(), "download")) found.push_back(entry.path().string());
    }
    return found;
}

// The real services, made as the program makes them.
const service_factory_maker_t real_services = [](const production_profile_service_config_t& config,
                                                 std::shared_ptr<IProfileVerificationExecutor> executor) {
    // The harness wraps this maker in one of its own that counts the calls and records the config,
    // so outcome_t is filled for real services just as for fakes.
    return platform::fetcher::make_production_profile_update_service_factory(config, std::move(executor));
};

// Sondrel over these settings with its real services; a run may wait a while
// for its boxes.
class PeerHarness : public testing::Harness {
public:
    // The JSON makes the round trip through an owner-only file and the program's loader, so a run
    // starts from what Settings really reads, and the settings know the file name that error boxes
    // quote.
    explicit PeerHarness(const nlohmann::json& settings) : Harness(testing::settings_file(settings.dump())) {
        // The base class has already set its fake factory by now, and this assignment replaces it.
        // The harness's `fake` and `executor` members therefore play no part in these tests: only
        // the replaced lambda fills `executor`.
        factory = real_services;
        // Read when the run creates its application, so a test that wants another limit must set
        // it before run().
        box_limit = std::chrono::seconds(60);
    }
};

// Gives each test its own peer fixture and temporary folder, and a thread count to return to. The
// members are initialised in the order they are declared, and the tests rely on it: the count
// comes last.
class SondrelPeerTest : public ::testing::Test {
protected:
    vt::cloud_fixture_t cloud;
    // The bundle is downloaded into the temporary folder, here one of the case's own.
    vt::ScopedEnv tmpdir{"TMPDIR", vt::next_container_root().string()};
    // Taken after the members above are set up and before Sondrel runs, so threads that exist by
    // then belong to the baseline. A run that leaves a thread of its own behind shows up as a
    // count above this one.
    const std::size_t threads_at_start = thread_count();

    // The peer's settings with Sondrel's, the service address being the
    // scenario's; `changes` sets members (an empty text removes one).
    nlohmann::json settings_json(const vt::Scenario& scenario,
                                 const std::map<std::string, std::string>& changes = {}) const {
        nlohmann::json json = testing::peer_settings_json(scenario, cloud.lut_key, "Sondrel peer tests");
        for (const auto& [key, value] : changes) {
            // The empty text is the mark for removal, so this map cannot express a setting that is
            // present but empty. Erasing a key that is not there does nothing.
            if (value.empty()) {
                json.erase(key);
            } else {
                // Each value goes in as a JSON string: production_mode becomes the text "true",
                // not a JSON boolean.
                json[key] = value;
            }
        }
        return json;
    }

    fs::path container_dir() const { return cloud.container.container; }

    // The program name is left out because Harness::run puts it in front; the extra arguments
    // follow the container and the title.
    static std::vector<std::string> args(std::vector<std::string> more = {}) {
        std::vector<std::string> all = {"--container", vt::test_container_id, "--title", "Tavrel Ae/Pr"};
        all.insert(all.end(), more.begin(), more.end());
        return all;
    }
};

// Looks through the whole history, since a phase such as fetching is over by the last snapshot. It
// can find only a status that some delivered snapshot carried.
bool saw_status(const std::vector<fetcher_snapshot_t>& snapshots, K kind, fetcher_phase_status_t status) {
    for (const auto& s : snapshots) {
        if (platform::fetcher::kind_phase(s, kind).status == status) return true;
    }
    return false;
}

// Follows a cloud run from the window to the disk: the recorded snapshots show the phases, the
// rows show the end state, and the files, checksums and the peer's own log confirm that the window
// told the truth.
TEST_F(SondrelPeerTest, CloudRunFollowedToSucceededThenOk) {
    const auto scenario = vt::serve_every_kind(cloud);

    PeerHarness h(settings_json(scenario));
    finished_run_t done;
    // Setting window_ready turns off the harness's default of closing the window at once, so the
    // run lasts until OK is pressed. The handlers keep a reference to `done`, which is why it is
    // declared outside and outlives run().
    h.window_ready = [&](FetcherController& controller, FetcherWidget& window) {
        testing::press_ok_when_done(controller, window, done);
    };
    const outcome_t out = h.run(args());
    EXPECT_EQ(out.exit_code, 0);
    EXPECT_EQ(out.window_title, "Vorlance Profiles: Tavrel Ae/Pr");
    // The rows are recorded with the first snapshot whose result is no longer running. Three rows
    // therefore also prove that `snapshots` is not empty, which back() below depends on.
    ASSERT_EQ(done.rows.size(), 3u) << "the run never ended";
    EXPECT_EQ(done.snapshots.back().result, fetcher_result_t::succeeded) << out.describe_errors();
    EXPECT_TRUE(saw_status(done.snapshots, K::film, fetcher_phase_status_t::fetching));
    EXPECT_TRUE(saw_status(done.snapshots, K::camera, fetcher_phase_status_t::verifying));

    struct expected_row_t {
        K kind;
        const char* title;
        const char* count;
    };
    for (const expected_row_t& e :
         {expected_row_t{K::film, "Verify Films:", "2"}, expected_row_t{K::print, "Verify Print Media:", "1"},
          expected_row_t{K::camera, "Verify Cameras:", "1"}}) {
        SCOPED_TRACE(e.title);
        // The rows were pushed in the order film, print, camera, so indexing by kind relies on the
        // enumerators having the values 0, 1 and 2 in that order.
        const row_texts_t& row = done.rows[size_t(e.kind)];
        EXPECT_EQ(row.title, e.title);
        EXPECT_EQ(row.count, e.count) << "the profiles verified";
        EXPECT_TRUE(row.profile.startsWith("Caption ")) << row.profile.toStdString();
        EXPECT_EQ(row.percent, 100);
    }

    vt::expect_installed(cloud, vt::every_kind_profiles());
    for (const auto& [kind, ids] : vt::every_kind_profiles()) {
        for (const auto& id : ids) {
            // The checksum file sits beside the profile under its full name with .md5 appended,
            // not in place of the extension.
            const fs::path file = cloud.file_of(kind, id);
            EXPECT_EQ(vt::read_text(file.string() + ".md5"), checksum_file_of(file)) << id;
        }
    }
    const auto downloads = vt::scenario_downloads(scenario.id);
    // Two films, one print medium and one camera, as the row counts above: each profile is fetched
    // once, with no repeat.
    EXPECT_EQ(downloads.size(), 4u);
    for (const auto& d : downloads) EXPECT_TRUE(d["signature_valid"].get<bool>()) << d.dump();
    EXPECT_TRUE(threads_back_to(threads_at_start));
}

// Runs in production mode, where the profiles come as one archive instead of one by one. The rows
// must look as they do after a cloud run, and the container must hold the archive's files byte for
// byte.
TEST_F(SondrelPeerTest, ProductionRunFromABundle) {
    const fs::path sources = cloud.sources / "bundle";
    const vt::sample_bundle_t bundle = vt::make_sample_bundle(sources, cloud.lut_key);
    const std::string token = "production-token";
    // Slow enough for the window to show the download.
    const auto scenario = vt::make_scenario(
        {{"bundle", {{"path", bundle.archive.string()}, {"token", token}, {"fault", "slow"}, {"chunk_delay", 0.05}}}});

    // The peer and the settings are given the same token; the authorization check at the end shows
    // that the program really sent it.
    PeerHarness h(settings_json(
        scenario, {{"production_mode", "true"}, {"bundle_base_url", scenario.base}, {"bundle_access_token", token}}));
    finished_run_t done;
    h.window_ready = [&](FetcherController& controller, FetcherWidget& window) {
        testing::press_ok_when_done(controller, window, done);
    };
    const outcome_t out = h.run(args());
    EXPECT_EQ(out.exit_code, 0);
    ASSERT_EQ(done.rows.size(), 3u) << "the run never ended";
    const fetcher_snapshot_t& last = done.snapshots.back();
    EXPECT_EQ(last.result, fetcher_result_t::succeeded) << out.describe_errors();
    EXPECT_EQ(last.production.status, fetcher_phase_status_t::done);
    // The text is there only for a while, so it is sought among the texts kept for each snapshot
    // rather than in the final row.
    EXPECT_NE(std::find(done.film_profiles.begin(), done.film_profiles.end(), "downloading profiles bundle"),
              done.film_profiles.end())
        << "the films row carries the bundle's download";
    EXPECT_EQ(done.rows[size_t(K::film)].title, "Verify Films:");
    EXPECT_EQ(done.rows[size_t(K::film)].count, "2");
    EXPECT_EQ(done.rows[size_t(K::print)].count, "1");
    EXPECT_EQ(done.rows[size_t(K::camera)].count, "1");

    for (const std::string& path : bundle.profiles) {
        const fs::path file = container_dir() / path;
        EXPECT_EQ(vt::read_text(file), vt::read_text(sources / path)) << path;
        EXPECT_EQ(vt::read_text(file.string() + ".md5"), checksum_file_of(file)) << path;
    }
    // The query prints one row to a line, each ended by a newline. The installation must enter the
    // profiles in the databases as well as put the files in place.
    EXPECT_EQ(cloud.sql(cloud_kind_t::film, "SELECT id FROM profiles ORDER BY id;"), "film-1\nfilm-2\n");
    EXPECT_EQ(cloud.sql(cloud_kind_t::camera, "SELECT id FROM profiles;"), "camera-1\n");
    const auto bundle_requests = vt::scenario_bundle_requests(scenario.id);
    ASSERT_EQ(bundle_requests.size(), 1u) << "one download, though the start-up made a bundle service too";
    EXPECT_TRUE(bundle_requests[0]["authorization_valid"].get<bool>());
    EXPECT_TRUE(vt::scenario_requests(scenario.id).empty()) << "a production run asks the service nothing";
    EXPECT_TRUE(threads_back_to(threads_at_start));
}

// Another installation of the container (another Sondrel's) holds its
// profile tree when the bundle has arrived: the window says that this one
// waits for it, and the bundle is installed once the other is done.
TEST_F(SondrelPeerTest, AProductionRunSaysThatItWaitsForAnotherInstallation) {
    const fs::path sources = cloud.sources / "bundle";
    const vt::sample_bundle_t bundle = vt::make_sample_bundle(sources, cloud.lut_key);
    const std::string token = "production-token";
    const auto scenario = vt::make_scenario({{"bundle", {{"path", bundle.archive.string()}, {"token", token}}}});
    // The lock is taken on this folder before Sondrel has run, so the test has to create it first.
    fs::create_directories(container_dir() / "LUTs");
    auto other = platform::winos::FileLock::Make((container_dir() / "LUTs").string(),
                                                 platform::winos::FileLock::Mode::exclusive);
    // Without the lock there is nothing to wait for, and the rest of the test would prove nothing.
    ASSERT_TRUE(other);

    PeerHarness h(settings_json(
        scenario, {{"production_mode", "true"}, {"bundle_base_url", scenario.base}, {"bundle_access_token", token}}));
    finished_run_t done;
    const QString says_it_waits = QStringLiteral("waiting for another installation to finish");
    bool told = false;
    std::vector<std::string> installed_while_waiting;
    h.window_ready = [&](FetcherController& controller, FetcherWidget& window) {
        // This must be connected before the slot below. Qt calls slots in the order they were
        // connected, so the snapshot that shows the waiting text is already recorded when the lock
        // is released.
        testing::press_ok_when_done(controller, window, done);
        QObject::connect(&controller, &FetcherController::snapshotChanged, &window, [&](const fetcher_snapshot_t&) {
            // The lock doubles as the once-only flag. Releasing it below makes every later
            // snapshot return here, and so does a release by the timer, which then leaves `told`
            // false.
            if (!other->locked() || testing::row_of(window, K::film).profile != says_it_waits) return;
            told = true;
            // Has to be looked up while the lock is still held; after the release a profile found
            // here could have been installed rightfully.
            for (const std::string& path : bundle.profiles) {
                if (fs::exists(container_dir() / path)) installed_while_waiting.push_back(path);
            }
            // The other installation ends.
            *other = platform::winos::FileLock();
        });
        // A run that never says it waits must still end, for the test to say so.
        QTimer::singleShot(20000, &window, [&] { *other = platform::winos::FileLock(); });
    };
    const outcome_t out = h.run(args());
    EXPECT_EQ(out.exit_code, 0);
    ASSERT_EQ(done.rows.size(), 3u) << "the run never ended";
    EXPECT_EQ(done.snapshots.back().result, fetcher_result_t::succeeded) << out.describe_errors();
    ASSERT_TRUE(told) << "the films row never said that the run waits";
    const auto waiting = std::find(done.film_profiles.begin(), done.film_profiles.end(), says_it_waits);
    ASSERT_NE(waiting, done.film_profiles.end());
    // The texts and the snapshots are recorded in pairs, so a position in one list is valid in the
    // other: if the waiting text is film_profiles[5], its snapshot is snapshots[5]. A download at
    // 100 percent there shows that the wait began after the bundle had arrived.
    EXPECT_EQ(done.snapshots[size_t(waiting - done.film_profiles.begin())].production.download_percent, 100u);
    EXPECT_TRUE(installed_while_waiting.empty());
    for (const std::string& path : bundle.profiles) {
        EXPECT_EQ(vt::read_text(container_dir() / path), vt::read_text(sources / path)) << path;
    }
    EXPECT_EQ(cloud.sql(cloud_kind_t::film, "SELECT id FROM profiles ORDER BY id;"), "film-1\nfilm-2\n");
    EXPECT_TRUE(threads_back_to(threads_at_start));
}

// Leads a service error all the way to the user: one box with the message unaltered, a result of
// partially_failed, and a window that can still be left by OK.
TEST_F(SondrelPeerTest, AFailedCheckShowsOneErrorBox) {
    // The film list fails with markup in its message; the other kinds have
    // nothing new, so the run partly fails.
    nlohmann::json setup;
    // An entry under "replies" is a complete JSON-RPC answer, which is what lets it carry an
    // error; the entries under "results" below are only the result values.
    setup["replies"]["get-film-profile-list"] = {
        {"jsonrpc", "2.0"}, {"id", "0"}, {"error", {{"code", -32001}, {"message", "list <b>unavailable</b>"}}}};
    setup["results"]["get-print-profile-list"] = nlohmann::json::array();
    setup["results"]["get-camera-profile-list"] = nlohmann::json::array();
    const auto scenario = vt::make_scenario(setup);

    PeerHarness h(settings_json(scenario));
    std::vector<vorlance::ui::testing::message_box_texts_t> boxes;
    // Filled in by window_ready before the update starts, so it is set by the time an error box
    // can appear and its handler uses it.
    FetcherWidget* shown = nullptr;
    bool close_enabled = false, ok_enabled = false;
    std::optional<fetcher_result_t> result;
    h.box_handlers.push_back([&](QWidget* box) {
        boxes.push_back(vorlance::ui::testing::texts_of(box));
        vorlance::ui::testing::press_close(box);
        // Long enough for a second box to come, were one due, and for the
        // run to end.
        QTimer::singleShot(1500, shown, [&] {
            // Both states are read before the click, because the click ends the run and the window
            // with it.
            close_enabled = shown->close_button->isEnabled();
            ok_enabled = shown->ok_button->isEnabled();
            QTest::mouseClick(shown->ok_button, Qt::LeftButton);
        });
    });
    h.window_ready = [&](FetcherController& controller, FetcherWidget& window) {
        shown = &window;
        // Each snapshot overwrites the last, so the final result remains. If no snapshot came, the
        // optional stays empty, and an empty optional compares unequal to any value, so the check
        // below fails as it should.
        QObject::connect(&controller, &FetcherController::snapshotChanged, &window,
                         [&result](const fetcher_snapshot_t& s) { result = s.result; });
    };
    const outcome_t out = h.run(args());
    EXPECT_EQ(out.exit_code, 0);
    ASSERT_EQ(boxes.size(), 1u);
    EXPECT_EQ(boxes[0].text, "Sondrel Error\n");
    EXPECT_EQ(boxes[0].informative_text, "list <b>unavailable</b>") << "shown as it came, markup and all";
    EXPECT_EQ(result, fetcher_result_t::partially_failed);
    EXPECT_TRUE(close_enabled);
    EXPECT_TRUE(ok_enabled) << "a run that partly failed";
    EXPECT_TRUE(vt::scenario_downloads(scenario.id).empty());
    EXPECT_TRUE(threads_back_to(threads_at_start));
}

// Two runs share one container. The first installs film-b at revision 1; the second is closed
// while an earlier entry of its list is in transfer, and must leave film-b exactly as the first
// run did.
TEST_F(SondrelPeerTest, ClosingTheWindowDuringASlowTransfer) {
    // Yesterday's run installed film-b; today the service lists a new profile,
    // served slowly, before a newer revision of film-b.
    {
        // The block ends the first harness before the second is made, so nothing of yesterday's
        // run is alive during today's.
        const auto yesterday =
            cloud.scenario(cloud_kind_t::film, nlohmann::json::array({cloud.entry(cloud_kind_t::film, {"film-b", 1})}));
        PeerHarness h(settings_json(yesterday));
        finished_run_t done;
        h.window_ready = [&](FetcherController& controller, FetcherWidget& window) {
            testing::press_ok_when_done(controller, window, done);
        };
        const outcome_t first = h.run(args({"-p", "-m"}));
        ASSERT_EQ(first.exit_code, 0);
        ASSERT_FALSE(done.snapshots.empty());
        // These are assertions that end the test, since the comparisons after the second run mean
        // nothing unless film-b was installed here.
        ASSERT_EQ(done.snapshots.back().result, fetcher_result_t::succeeded) << first.describe_errors();
    }
    const fs::path installed = cloud.file_of(cloud_kind_t::film, "film-b");
    const std::string installed_bytes = vt::read_text(installed);
    const std::string installed_md5 = vt::read_text(installed.string() + ".md5");
    const std::string installed_rows = cloud.sql(cloud_kind_t::film, "SELECT id, revision FROM profiles;");
    // The columns are separated by a bar: id film-b, revision 1. The same text is expected again
    // at the end, where an update would have made it film-b|2.
    ASSERT_EQ(installed_rows, "film-b|1\n");
    // Checked between the runs too, so that a thread left over from the first is not blamed on the
    // second.
    ASSERT_TRUE(threads_back_to(threads_at_start));

    // The order matters: film-slow comes first, so the newer film-b is still ahead of the run when
    // the window closes.
    const auto list = nlohmann::json::array(
        {cloud.entry(cloud_kind_t::film, {"film-slow"}), cloud.entry(cloud_kind_t::film, {"film-b", 2})});
    cloud.serve_slowly("film-slow", 1.0);
    const std::string slow_bytes = vt::read_text(cloud.sources / "film-slow.xmp");
    const auto today = cloud.scenario(cloud_kind_t::film, list);

    PeerHarness h(settings_json(today));
    bool closed = false;
    std::vector<std::string> parts_at_close;
    h.window_ready = [&](FetcherController& controller, FetcherWidget& window) {
        QObject::connect(&controller, &FetcherController::snapshotChanged, &window, [&](const fetcher_snapshot_t& s) {
            // Bytes of the slow file have arrived: its transfer runs.
            if (closed || s.film.status != fetcher_phase_status_t::fetching || s.film.percent == 0) return;
            // Set before the close is scheduled, so that further snapshots return above and the
            // window is closed only once.
            closed = true;
            // Collected here, while the transfer is known to run; after the close the download
            // could finish and its part file vanish.
            parts_at_close = part_files(container_dir());
            // The zero timer puts the close off until the event loop is reached again, so the
            // window is not closed in the middle of the controller's signal.
            QTimer::singleShot(0, &window, [&window] { window.close(); });
        });
    };
    const outcome_t out = h.run(args({"-p", "-m"}));
    EXPECT_EQ(out.exit_code, 0);
    ASSERT_TRUE(closed);
    // Exactly one: a second part file would mean that film-b was being fetched alongside the slow
    // one.
    EXPECT_EQ(parts_at_close.size(), 1u) << "the window was closed while a profile file was in transfer";

    // The download goes on without the window; whatever it leaves is whole.
    ASSERT_TRUE(threads_back_to(threads_at_start)) << "the download thread never ended";
    EXPECT_EQ(part_files(container_dir()), std::vector<std::string>{});
    const fs::path slow_file = cloud.file_of(cloud_kind_t::film, "film-slow");
    // Both outcomes are allowed, as the close may or may not let the transfer finish; only a
    // partial file is wrong.
    if (fs::exists(slow_file)) {
        EXPECT_EQ(vt::read_text(slow_file), slow_bytes) << "a profile file is whole or absent";
    }
    EXPECT_EQ(vt::read_text(installed), installed_bytes) << "the profile after it was not fetched";
    EXPECT_EQ(vt::read_text(installed.string() + ".md5"), installed_md5);
    EXPECT_EQ(cloud.sql(cloud_kind_t::film, "SELECT id, revision FROM profiles;"), installed_rows);
    std::size_t film_b_downloads = 0;
    // The comparison counts as 1 or 0, so this adds up the requests for film-b's file.
    for (const auto& d : vt::scenario_downloads(today.id)) film_b_downloads += d["name"] == "film-b.xmp";
    EXPECT_EQ(film_b_downloads, 0u);
}

// Unlike the cloud transfer above, the bundle's work outlives the window. The test first sees
// run() return, then waits for the threads, and only then judges the files.
TEST_F(SondrelPeerTest, ClosingTheWindowDuringASlowBundleDownload) {
    // A bundle update, once started, runs to its end on its own thread; the
    // window does not wait for it.
    const fs::path sources = cloud.sources / "bundle";
    const vt::sample_bundle_t bundle = vt::make_sample_bundle(sources, cloud.lut_key);
    const std::string token = "production-token";
    const auto scenario = vt::make_scenario(
        {{"bundle", {{"path", bundle.archive.string()}, {"token", token}, {"fault", "slow"}, {"chunk_delay", 0.5}}}});
    // The fixture's ScopedEnv has set this variable, so getenv has a value to return and the
    // folder is the test's own.
    const fs::path temporary = fs::path(std::getenv("TMPDIR"));

    PeerHarness h(settings_json(
        scenario, {{"production_mode", "true"}, {"bundle_base_url", scenario.base}, {"bundle_access_token", token}}));
    bool closed = false;
    h.window_ready = [&](FetcherController& controller, FetcherWidget& window) {
        QObject::connect(&controller, &FetcherController::snapshotChanged, &window, [&](const fetcher_snapshot_t& s) {
            // A percentage above zero means that part of the archive has arrived, so the close
            // falls within the transfer and not before it.
            if (closed || s.production.status != fetcher_phase_status_t::downloading ||
                s.production.download_percent == 0)
                return;
            closed = true;
            QTimer::singleShot(0, &window, [&window] { window.close(); });
        });
    };
    const outcome_t out = h.run(args());
    EXPECT_EQ(out.exit_code, 0);
    ASSERT_TRUE(closed) << "the window was closed during the download";

    ASSERT_TRUE(threads_back_to(threads_at_start)) << "the bundle's thread never ended";
    for (const std::string& path : bundle.profiles) {
        const fs::path file = container_dir() / path;
        if (fs::exists(file)) {
            EXPECT_EQ(vt::read_text(file), vt::read_text(sources / path)) << "a profile file is whole or absent";
        }
    }
    EXPECT_EQ(part_files(container_dir()), std::vector<std::string>{});
    // The downloaded bundle stays in the temporary folder, whole; the
    // extraction folder is gone.
    std::vector<std::string> left;
    // Each entry pairs a path with the file's content, or with "<folder>". rfind with position 0
    // tests for a prefix.
    for (const auto& [path, content] : vt::tree_snapshot(temporary)) {
        if (path.rfind("runtime-", 0) == 0 || content == "<folder>") continue;  // the toolkit's, and folders
        // The bare name is kept because the file may lie in a subfolder whose name the test does
        // not fix.
        left.push_back(fs::path(path).filename().string());
        EXPECT_EQ(content, vt::read_text(bundle.archive)) << path;
    }
    // Comparing the whole list also rules out other files: any extracted profile left behind would
    // be an extra name.
    EXPECT_EQ(left, std::vector<std::string>{"raw_profiles.vorlsbundle"});
}

// Every value the update services need that the settings leave unset ends the
// start-up with exit code 1, before any window or request, with a box that
// says which setting is missing and in which settings file. (The client's
// signing identity is read by the client itself, from the same settings file;
// its own tests cover it unset.)
TEST_F(SondrelPeerTest, AnUnsetSettingEndsTheStartNamingItAndTheSettingsFile) {
    const auto scenario = vt::make_scenario();
    const std::map<std::string, std::string> production = {
        {"production_mode", "true"}, {"bundle_base_url", scenario.base}, {"bundle_access_token", "token"}};
    // `missing` holds the middle of the expected sentence, verb included, so one name can take
    // "is" and several "are". The full text is headline, colon, `missing`, then the words naming
    // the settings file.
    struct Case {
        std::vector<std::string> unset;
        bool production;
        const char* headline;
        std::string missing;
    };
    const char* cloud_incomplete = "Cloud profile service configuration is incomplete";
    const char* bundle_incomplete = "Production profile bundle configuration is incomplete";
    // Where client_name and service_url are both unset, the message names service_url first: the
    // order is the program's own, not that of the list here. The production cases show that the
    // cloud settings are needed there too, and that a bundle setting missing along with one of
    // them is reported under the cloud headline.
    const Case cases[] = {
        {{"service_url"}, false, cloud_incomplete, "the setting service_url is"},
        {{"service_key"}, false, cloud_incomplete, "the setting service_key is"},
        {{"client_name"}, false, cloud_incomplete, "the setting client_name is"},
        {{"profile_lut_key"}, false, cloud_incomplete, "the setting profile_lut_key is"},
        {{"client_name", "service_url"}, false, cloud_incomplete, "the settings service_url, client_name are"},
        {{"service_key"}, true, cloud_incomplete, "the setting service_key is"},
        {{"profile_lut_key", "bundle_access_token"},
         true,
         cloud_incomplete,
         "the settings profile_lut_key, bundle_access_token are"},
        {{"bundle_base_url"}, true, bundle_incomplete, "the setting bundle_base_url is"},
        {{"bundle_access_token"}, true, bundle_incomplete, "the setting bundle_access_token is"},
    };
    for (const Case& c : cases) {
        std::string name;
        for (const auto& key : c.unset) name += key + " ";
        SCOPED_TRACE(name + (c.production ? "(production)" : ""));
        std::map<std::string, std::string> changes = c.production ? production : std::map<std::string, std::string>{};
        // Comes after the production values are copied, so that the empty text replaces them;
        // settings_json then removes the key. For bundle_base_url in production, the scenario's
        // address gives way to "" and the file lacks the setting.
        for (const auto& key : c.unset) changes[key] = "";
        PeerHarness h(settings_json(scenario, changes));
        // Loading succeeds even with a setting missing, so the refusal comes from the start-up and
        // not from the loader. The expected text below also needs the loaded settings for their
        // source.
        ASSERT_TRUE(h.settings);
        // Tells the harness to read one box and press OK; `out.boxes` is filled only by these
        // handlers.
        h.expected_boxes = 1;
        const outcome_t out = h.run(args());
        EXPECT_EQ(out.exit_code, 1);
        EXPECT_FALSE(out.window);
        EXPECT_EQ(out.factory_calls, 0) << "no service is made";
        ASSERT_EQ(out.boxes.size(), 1u);
        EXPECT_EQ(out.boxes[0].title, "Sondrel");
        EXPECT_EQ(out.boxes[0].icon, QMessageBox::Critical);
        EXPECT_EQ(out.boxes[0].text.toStdString(),
                  std::string(c.headline) + ": " + c.missing + " missing in the settings file " + h.settings->source());
    }
    // The whole settings start a run.
    PeerHarness h(settings_json(scenario, production));
    // The counterpart of the production cases: with nothing removed the same values start a run,
    // so each failure above is due to the unset key. No window_ready is set, so the harness closes
    // the window itself.
    EXPECT_EQ(h.run(args()).exit_code, 0);
    // The runs of this test share one scenario, so this covers the refused starts as well as the
    // last run.
    EXPECT_TRUE(vt::scenario_requests(scenario.id).empty()) << "nothing was sent";
    EXPECT_TRUE(threads_back_to(threads_at_start));
}

// Every call of the service waits far longer than the test: the window is
// up while every kind still waits for its check, and closing it ends the
// program at once. The run is cancelled, its stalled calls are given up
// (their threads end without waiting for the service), and nothing is
// installed.
TEST_F(SondrelPeerTest, TheWindowComesFirstAndClosesWhileTheServiceStalls) {
    nlohmann::json setup = {{"rpc_fault", "delay"}, {"delay", 100.0}};
    // Real profiles are listed for every kind, so a check that was answered would lead to
    // downloads. That gives the empty container at the end its meaning.
    for (const auto& [kind, ids] : vt::every_kind_profiles()) {
        nlohmann::json list = nlohmann::json::array();
        for (const auto& id : ids) list.push_back(cloud.entry(kind, {id}));
        setup["results"][vt::list_method(kind)] = list;
    }
    setup["files"] = cloud.files;
    const auto scenario = vt::make_scenario(setup);

    PeerHarness h(settings_json(scenario));
    bool closed = false;
    bool visible = false;
    std::vector<fetcher_phase_status_t> statuses;
    h.window_ready = [&](FetcherController& controller, FetcherWidget& window) {
        // Once every kind has left pending, as the run is now rather than
        // as the delivered snapshot was.
        QObject::connect(&controller, &FetcherController::snapshotChanged, &window, [&](const fetcher_snapshot_t&) {
            const fetcher_snapshot_t now = controller.snapshot();
            std::vector<fetcher_phase_status_t> seen;
            for (const K kind : {K::film, K::print, K::camera}) {
                seen.push_back(platform::fetcher::kind_phase(now, kind).status);
            }
            // One kind still pending is enough to go on waiting: checking, checking, pending
            // counts one and returns. The update starts its kinds separately, so an early snapshot
            // can show such a mix.
            if (closed || std::count(seen.begin(), seen.end(), fetcher_phase_status_t::pending) > 0) return;
            closed = true;
            visible = window.isVisible();
            statuses = seen;
            QTimer::singleShot(0, &window, [&window] { window.close(); });
        });
    };
    const outcome_t out = h.run(args());
    EXPECT_EQ(out.exit_code, 0);
    EXPECT_TRUE(closed);
    EXPECT_TRUE(visible);
    EXPECT_EQ(statuses, (std::vector<fetcher_phase_status_t>(3, fetcher_phase_status_t::checking)))
        << "no check has been answered while the window shows";
    // The explicit limit is well short of the service's delay, so threads that are back in time
    // cannot have waited for the answers.
    EXPECT_TRUE(threads_back_to(threads_at_start, std::chrono::seconds(20))) << "the stalled calls were not given up";
    for (const auto& [path, content] : vt::tree_snapshot(container_dir())) {
        // Fails only for a file below LUTs. Folders there are allowed, and so is whatever lies
        // elsewhere in the container, such as files that the start-up makes.
        EXPECT_TRUE(path.rfind("LUTs", 0) != 0 || content == "<folder>") << path << " was installed";
    }
    // The query must answer 0 rather than fail, so the database and its table exist although no
    // profile was entered.
    EXPECT_EQ(cloud.sql(cloud_kind_t::film, "SELECT count(*) FROM profiles;"), "0\n");
    EXPECT_EQ(cloud.sql(cloud_kind_t::camera, "SELECT count(*) FROM profiles; SELECT count(*) FROM vendors;"),
              "0\n0\n");
    EXPECT_TRUE(vt::scenario_downloads(scenario.id).empty());
}

}  // namespace
}  // namespace vorlance::profile_fetcher
