// Whole updates as the fetcher program runs them: the controller of the update
// workflow on this thread's event loop, the service factory with its default
// chains, the HTTPS test peer and a fresh container. A cloud run of every
// kind, the same run again with nothing to fetch, and a production run from a
// bundle.

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <QObject>

#include <filesystem>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "BundleTestSupport.h"
#include "CloudTestSupport.h"
#include "QtPump.h"
#include "TestExecutors.h"
#include "vorlance/platform/fetcher/FetcherController.h"
#include "vorlance/platform/services/ProfileVerification.h"
#include "vorlance/platform/services/ServiceFactory.h"

namespace vorlance::platform::fetcher {
namespace {

namespace fs = std::filesystem;
namespace vt = vorlance::testing;
using vt::cloud_kind_t;
using vt::listed_t;

constexpr uint8_t all_kinds = 7;

// One controller and what it emitted.
struct ControllerRun {
    FetcherController controller;
    std::vector<fetcher_error_t> errors;
    std::optional<fetcher_result_t> finished;

    explicit ControllerRun(std::shared_ptr<IProfileUpdateServiceFactory> factory) {
        QObject::connect(&controller, &FetcherController::errorOccurred,
                         [this](fetcher_error_t e) { errors.push_back(e); });
        QObject::connect(&controller, &FetcherController::finished, [this](fetcher_result_t r) { finished = r; });
        controller.initialize(std::move(factory));
    }

    // Starts a run and waits until every phase has ended.
    fetcher_snapshot_t run(fetcher_config_t config) {
        EXPECT_NE(controller.start(config), 0u);
        EXPECT_TRUE(testing::pump_until([&] { return controller.snapshot().result != fetcher_result_t::running; },
                                        std::chrono::seconds(120)))
            << "the run never ended";
        return controller.snapshot();
    }

    void close() {
        controller.close();
        EXPECT_TRUE(testing::pump_until([&] { return finished.has_value(); }));
    }
};

// What the verification writes beside a file it parsed and found sound.
std::string checksum_file_of(const fs::path& file) {
    const std::string bytes = vt::read_text(file);
    return md5_hex(bytes.data(), bytes.size()) + " parsed and sound";
}

mode_t mode_of(const fs::path& path) {
    struct stat info {};
    EXPECT_EQ(::lstat(path.c_str(), &info), 0) << path;
    return info.st_mode & 07777;
}

std::string describe(const fetcher_snapshot_t& s, const std::vector<fetcher_error_t>& errors) {
    std::string text = "result " + std::to_string(int(s.result));
    for (const auto& e : errors) text += "; error " + std::to_string(e.code) + " " + e.message;
    return text;
}

// The inode of each checksum file below the folder: a rewritten one gets a new one.
std::map<std::string, ino_t> checksum_files(const fs::path& folder) {
    std::map<std::string, ino_t> files;
    for (const auto& entry : fs::recursive_directory_iterator(folder)) {
        if (entry.path().extension() != ".md5") continue;
        struct stat info {};
        ::stat(entry.path().c_str(), &info);
        files[entry.path().string()] = info.st_ino;
    }
    return files;
}

class WholeUpdateTest : public ::testing::Test {
protected:
    vt::cloud_fixture_t cloud;
    fs::path temporary = [this] {
        const fs::path folder = cloud.sources / "tmp";
        fs::create_directories(folder);
        return folder;
    }();
    vt::ScopedEnv tmpdir{"TMPDIR", temporary.string()};
    std::shared_ptr<vt::SerialExecutor> executor = std::make_shared<vt::SerialExecutor>();

    production_profile_service_config_t config(const std::string& api) const {
        production_profile_service_config_t config;
        config.update_api_url = api;
        config.container_id = vt::test_container_id;
        config.service_key = "service key text";
        config.client_name = "whole update tests";
        config.lut_key = cloud.lut_key;
        return config;
    }
    fs::path container_dir() const { return cloud.container.container; }

    // One run of the kinds that must succeed, as an earlier one did.
    void run_that_succeeds(const std::string& api, uint8_t kinds) {
        ControllerRun run(make_production_profile_update_service_factory(config(api), executor));
        const auto done = run.run({0, kinds});
        ASSERT_EQ(done.result, fetcher_result_t::succeeded) << describe(done, run.errors);
        run.close();
    }
};

// The downloaded profiles are the owner's alone, as the bundle's are, under
// the umask that makes other new files readable by everyone.
TEST_F(WholeUpdateTest, CloudRunOfEveryKindThenNothingPending) {
    const auto scenario = vt::serve_every_kind(cloud);

    ControllerRun run(make_production_profile_update_service_factory(config(scenario.api), executor));
    const mode_t old_mask = ::umask(022);
    const auto first = run.run({0, all_kinds});
    ::umask(old_mask);
    ASSERT_EQ(first.result, fetcher_result_t::succeeded) << describe(first, run.errors);
    EXPECT_TRUE(run.errors.empty());
    vt::expect_installed(cloud, vt::every_kind_profiles());
    for (const auto& [kind, ids] : vt::every_kind_profiles()) {
        for (const auto& id : ids) {
            const fs::path file = cloud.file_of(kind, id);
            EXPECT_EQ(vt::read_text(file.string() + ".md5"), checksum_file_of(file)) << id;
            EXPECT_EQ(mode_of(file), 0600u) << id;
            EXPECT_EQ(mode_of(file.parent_path()), 0700u) << id;
        }
    }
    EXPECT_EQ(first.film.status, fetcher_phase_status_t::done);
    EXPECT_EQ(first.camera.status, fetcher_phase_status_t::done);

    // Again: nothing pending, and every file passes on its checksum alone, so
    // no checksum file is written again.
    const auto checksums = checksum_files(container_dir() / "LUTs");
    ASSERT_EQ(checksums.size(), 4u);
    const std::size_t downloads = vt::scenario_downloads(scenario.id).size();
    const auto second = run.run({0, all_kinds});
    ASSERT_EQ(second.result, fetcher_result_t::succeeded) << describe(second, run.errors);
    EXPECT_EQ(vt::scenario_downloads(scenario.id).size(), downloads) << "nothing was fetched";
    EXPECT_EQ(checksum_files(container_dir() / "LUTs"), checksums);
    run.close();
    EXPECT_EQ(run.finished, fetcher_result_t::succeeded);
}

// A cloud run installs film-a; the next run's list names film-a at a new
// revision, and its address answers with a sign-in page and status 200. The
// page never takes the profile's place: the film run fails with a text that
// names the profile, the installed file and its row stay, and the run after
// it, once the service serves the new file, brings revision 2.
TEST_F(WholeUpdateTest, APageInPlaceOfANewRevisionNeverReplacesTheProfile) {
    constexpr uint8_t films = 1;
    const auto first_scenario =
        cloud.scenario(cloud_kind_t::film, nlohmann::json::array({cloud.entry(cloud_kind_t::film, {"film-a", 1})}));
    const fs::path file = cloud.file_of(cloud_kind_t::film, "film-a");
    ASSERT_NO_FATAL_FAILURE(run_that_succeeds(first_scenario.api, films));
    const std::string installed = vt::read_text(file);
    const std::string checksum = vt::read_text(file.string() + ".md5");
    ASSERT_EQ(checksum, checksum_file_of(file));

    const nlohmann::json newer = nlohmann::json::array({cloud.entry(cloud_kind_t::film, {"film-a", 2})});
    cloud.files["film-a.xmp"]["fault"] = "not-json";
    for (const bool list_gives_size : {true, false}) {
        SCOPED_TRACE(list_gives_size ? "the list gives the size" : "the list gives no size");
        nlohmann::json list = newer;
        if (!list_gives_size) list[0]["file_size"] = 0;
        const auto scenario = cloud.scenario(cloud_kind_t::film, list);
        ControllerRun run(make_production_profile_update_service_factory(config(scenario.api), executor));
        const auto done = run.run({0, films});
        EXPECT_EQ(done.film.status, fetcher_phase_status_t::failed) << describe(done, run.errors);
        ASSERT_TRUE(done.film.error);
        EXPECT_EQ(done.film.error->code, 3);
        EXPECT_EQ(done.film.error->message.rfind("The download of the profile Caption film-a (film-a) was refused and "
                                                 "the installed file kept: ",
                                                 0),
                  0u)
            << done.film.error->message;
        EXPECT_EQ(vt::read_text(file), installed);
        // The installed file's checksum file stays with it: the next
        // verification takes the file on it and need not parse it again.
        EXPECT_EQ(vt::read_text(file.string() + ".md5"), checksum);
        EXPECT_EQ(cloud.sql(cloud_kind_t::film, "SELECT id, revision FROM profiles;"), "film-a|1\n");
        run.close();
    }

    cloud.files["film-a.xmp"].erase("fault");
    const auto mended = cloud.scenario(cloud_kind_t::film, newer);
    ControllerRun run(make_production_profile_update_service_factory(config(mended.api), executor));
    const auto done = run.run({0, films});
    ASSERT_EQ(done.result, fetcher_result_t::succeeded) << describe(done, run.errors);
    EXPECT_EQ(vt::read_text(file), vt::read_text(cloud.sources / "film-a.xmp"));
    EXPECT_EQ(vt::read_text(file.string() + ".md5"), checksum_file_of(file));
    EXPECT_EQ(cloud.sql(cloud_kind_t::film, "SELECT id, revision FROM profiles;"), "film-a|2\n");
    run.close();
}

// An older version left the first half of film-a after a short body, with
// the checksum file of those bytes beside it. The next run does not take the
// cut file on that checksum: its verification parses it, finds it unsound,
// removes it and says so; the run after it fetches film-a again, whole.
TEST_F(WholeUpdateTest, ACutProfileWithItsOwnChecksumIsFetchedAgain) {
    constexpr uint8_t films = 1;
    const auto scenario =
        cloud.scenario(cloud_kind_t::film, nlohmann::json::array({cloud.entry(cloud_kind_t::film, {"film-a"})}));
    const fs::path file = cloud.file_of(cloud_kind_t::film, "film-a");
    ASSERT_NO_FATAL_FAILURE(run_that_succeeds(scenario.api, films));
    const std::string whole = vt::read_text(file);
    const std::string cut = whole.substr(0, whole.size() / 2);
    vt::write_text(file, cut);
    vt::write_text(file.string() + ".md5", md5_hex(cut.data(), cut.size()));
    const std::size_t downloads = vt::scenario_downloads(scenario.id).size();
    {
        ControllerRun run(make_production_profile_update_service_factory(config(scenario.api), executor));
        const auto done = run.run({0, films});
        EXPECT_EQ(done.film.status, fetcher_phase_status_t::failed) << describe(done, run.errors);
        ASSERT_TRUE(done.film.error);
        EXPECT_EQ(done.film.error->code, 4);
        EXPECT_EQ(done.film.error->message,
                  "1 Film Profiles could not be verified. Reopen Fetcher and try check updates again");
        EXPECT_FALSE(fs::exists(file));
        EXPECT_EQ(vt::scenario_downloads(scenario.id).size(), downloads) << "the cut file was not pending";
        run.close();
    }
    ControllerRun run(make_production_profile_update_service_factory(config(scenario.api), executor));
    const auto done = run.run({0, films});
    ASSERT_EQ(done.result, fetcher_result_t::succeeded) << describe(done, run.errors);
    EXPECT_EQ(vt::read_text(file), whole);
    EXPECT_EQ(vt::read_text(file.string() + ".md5"), checksum_file_of(file));
    run.close();
}

TEST_F(WholeUpdateTest, ProductionRunFromABundle) {
    const fs::path sources = cloud.sources / "bundle";
    const vt::sample_bundle_t bundle = vt::make_sample_bundle(sources, cloud.lut_key);
    const std::string token = "production-token";
    const auto scenario = vt::make_scenario({{"bundle", {{"path", bundle.archive.string()}, {"token", token}}}});

    auto production = config(scenario.api);
    production.bundle_base_url = scenario.base;
    production.bundle_access_token = token;
    ControllerRun run(make_production_profile_update_service_factory(production, executor));
    const auto done = run.run({1, all_kinds});
    ASSERT_EQ(done.result, fetcher_result_t::succeeded) << describe(done, run.errors);
    EXPECT_EQ(done.production.status, fetcher_phase_status_t::done);
    EXPECT_EQ(done.production.download_percent, 100u);
    for (const std::string& path : bundle.profiles) {
        const fs::path file = container_dir() / path;
        EXPECT_EQ(vt::read_text(file), vt::read_text(sources / path)) << path;
        EXPECT_EQ(vt::read_text(file.string() + ".md5"), checksum_file_of(file)) << path;
    }
    EXPECT_EQ(cloud.sql(cloud_kind_t::film, "SELECT id FROM profiles ORDER BY id;"), "film-1\nfilm-2\n");
    EXPECT_EQ(cloud.sql(cloud_kind_t::print, "SELECT id FROM profiles;"), "print-1\n");
    EXPECT_EQ(cloud.sql(cloud_kind_t::camera, "SELECT id FROM profiles;"), "camera-1\n");
    EXPECT_EQ(done.film.total, 2u);
    EXPECT_EQ(done.camera.total, 1u);
    run.close();
}

}  // namespace
}  // namespace vorlance::platform::fetcher
