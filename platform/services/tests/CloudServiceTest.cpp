// One cloud check and fetch per kind through the production update service,
// its manager port and a real update manager, against the HTTPS test peer
// and into a fresh user container: the payloads the workflow receives, and
// the faults that must end a request with one failure and never hang.

#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <filesystem>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "CloudTestSupport.h"
#include "vorlance/platform/services/ManagerPorts.h"
#include "vorlance/platform/services/ProductionServices.h"

namespace vorlance::platform::fetcher {
namespace {

namespace fs = std::filesystem;
using nlohmann::json;
using strings = std::vector<std::string>;
using testing::cloud_fixture_t;
using testing::cloud_kind_t;
using testing::listed_t;
using testing::local_path_of;
using testing::ScopedEnv;

class idle_verifier_t : public IProductionProfileVerifierPort {
public:
    explicit idle_verifier_t(profile_kind_t kind) : kind_(kind) {}
    profile_kind_t kind() const override { return kind_; }
    void verify(production_profile_run_callbacks_t) override {}
    void cancel() override {}

private:
    profile_kind_t kind_;
};

// What the workflow received, as lines, and a wait for the terminal ones.
class workflow_t {
public:
    profile_check_callbacks_t check() {
        profile_check_callbacks_t c;
        c.on_result = [this](profile_check_result_t r) {
            add("result " + ids(r.generation, r.kind) + " " + std::to_string(r.count), true);
        };
        c.on_failure = [this](profile_update_failure_t f) { failure(f); };
        return c;
    }
    profile_run_callbacks_t run() {
        profile_run_callbacks_t c;
        c.on_progress = [this](profile_update_progress_t p) {
            add("progress " + ids(p.generation, p.kind) + " " + std::to_string(p.percent) +
                    (p.profile_name.empty() ? "" : " " + p.profile_name),
                false);
        };
        c.on_result = [this](profile_update_result_t r) {
            add("result " + ids(r.generation, r.kind) + " " + std::to_string(r.count), true);
        };
        c.on_failure = [this](profile_update_failure_t f) { failure(f); };
        return c;
    }
    // The lines received once a terminal one has come (the test fails after 60 s).
    strings after_terminal() {
        std::unique_lock lock(mutex_);
        EXPECT_TRUE(changed_.wait_for(lock, std::chrono::seconds(60), [&] { return terminals_ > 0; }))
            << "no terminal callback";
        return lines_;
    }
    int terminals() const {
        std::lock_guard lock(mutex_);
        return terminals_;
    }
    // The progress lines that carry a profile name.
    strings named_progress() const {
        std::lock_guard lock(mutex_);
        strings named;
        for (const auto& line : lines_) {
            if (line.rfind("progress", 0) == 0 && std::count(line.begin(), line.end(), ' ') > 3) named.push_back(line);
        }
        return named;
    }

private:
    static std::string ids(profile_update_generation_t generation, profile_kind_t kind) {
        return std::to_string(generation) + " " + std::to_string(static_cast<int>(kind));
    }
    void failure(const profile_update_failure_t& f) {
        add("failure " + ids(f.generation, f.kind) + " " + std::to_string(f.error.code) + " " + f.error.message, true);
    }
    void add(std::string line, bool terminal) {
        std::lock_guard lock(mutex_);
        lines_.push_back(std::move(line));
        if (terminal) ++terminals_;
        changed_.notify_all();
    }

    mutable std::mutex mutex_;
    std::condition_variable changed_;
    strings lines_;
    int terminals_ = 0;
};

// "127.0.0.1:<port>": the peer's host as failures name it.
std::string peer_host() {
    return testing::test_peer().address.substr(std::string("https://").size());
}

profile_kind_t kind_of(cloud_kind_t kind) {
    return kind == cloud_kind_t::camera  ? profile_kind_t::camera
           : kind == cloud_kind_t::print ? profile_kind_t::print
                                         : profile_kind_t::film;
}

// The chain the service factory makes for a kind, with an idle verifier.
struct chain_t {
    std::shared_ptr<network::ProfilesManager> manager;
    std::shared_ptr<IProductionProfileManagerPort> port;
    std::unique_ptr<ProductionProfileUpdateService> service;

    chain_t(cloud_kind_t kind, const testing::Scenario& scenario, const std::vector<uint8_t>& lut_key) {
        const auto state = make_manager_state(kind_of(kind));
        auto make = [&](auto manager) {
            using port_t = manager_port_t<typename decltype(manager)::element_type>;
            this->manager = manager;
            port = std::make_shared<port_t>(state, manager);
        };
        const std::string key = "unused service key";
        switch (kind) {
            case cloud_kind_t::film:
                make(film::UpdatesManager::Make(scenario.api, testing::test_container_id, key, "tests", "", 30,
                                                lut_key));
                break;
            case cloud_kind_t::print:
                make(print::UpdatesManager::Make(scenario.api, testing::test_container_id, key, "tests", "", 30,
                                                 lut_key));
                break;
            case cloud_kind_t::camera:
                make(camera::UpdatesManager::Make(scenario.api, testing::test_container_id, key, "tests", "", 30,
                                                  lut_key));
                break;
        }
        service =
            std::make_unique<ProductionProfileUpdateService>(port, std::make_shared<idle_verifier_t>(kind_of(kind)));
    }

    // Waits until the manager has let go of every download session.
    void wait_for_downloads() const {
        for (int i = 0; i < 3000 && manager->session_count() != 0; ++i) {
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        }
        EXPECT_EQ(manager->session_count(), 0u);
    }
};

constexpr cloud_kind_t all_kinds[] = {cloud_kind_t::film, cloud_kind_t::print, cloud_kind_t::camera};

TEST(CloudService, CheckAndFetchPerKind) {
    for (const cloud_kind_t kind : all_kinds) {
        SCOPED_TRACE(testing::kind_folder(kind));
        cloud_fixture_t f;
        const std::string k = std::to_string(static_cast<int>(kind_of(kind)));
        // "old" is installed at revision 1 with a checksum file of its own;
        // the service has revision 2.
        json old_record = f.entry(kind, {"old", 1});
        old_record["local_path"] = local_path_of(kind, "old");
        {
            const auto user = f.container.open();
            if (kind == cloud_kind_t::camera) {
                ASSERT_FALSE(
                    user->camera_storage()->update_camera_profile(old_record.get<vorlance::camera::ProfileInfo>()));
            } else {
                auto& storage = kind == cloud_kind_t::film ? *user->film_storage() : *user->print_storage();
                ASSERT_FALSE(storage.update_locked(old_record.get<common::profile::ProfileInfo>(), false));
            }
        }
        testing::write_text(f.file_of(kind, "old"), "revision 1");
        testing::write_text(f.file_of(kind, "old").string() + ".md5", "0123456789abcdef0123456789abcdef");
        const json list = json::array({f.entry(kind, {"new"}), f.entry(kind, {"old", 2})});
        const std::string new_bytes = f.serve_profile(kind, "new");
        chain_t chain(kind, f.scenario(kind, list), f.lut_key);

        workflow_t check;
        const auto check_handle = chain.service->check(11, check.check());
        ASSERT_NE(check_handle, nullptr);
        EXPECT_EQ(check.after_terminal(), strings{"result 11 " + k + " 2"});

        workflow_t fetch;
        chain.service->fetch(11, fetch.run());
        const strings lines = fetch.after_terminal();
        EXPECT_EQ(lines.back(), "result 11 " + k + " 2");
        EXPECT_EQ(fetch.named_progress(),
                  (strings{"progress 11 " + k + " 0 Caption new", "progress 11 " + k + " 50 Caption new",
                           "progress 11 " + k + " 50 Caption old", "progress 11 " + k + " 100 Caption old"}));
        chain.wait_for_downloads();
        EXPECT_EQ(testing::read_text(f.file_of(kind, "new")), new_bytes);
        EXPECT_NE(testing::read_text(f.file_of(kind, "old")), "revision 1");
        // The new file made its checksum file stale: it went when the new file took its place.
        EXPECT_FALSE(fs::exists(f.file_of(kind, "old").string() + ".md5"));
        EXPECT_EQ(f.sql(kind, "SELECT id, revision, db_version FROM profiles ORDER BY id;"),
                  "new|2|1200\nold|2|1200\n");
        EXPECT_EQ(fetch.terminals(), 1);

        // A second check finds nothing; the fetch then answers the count at
        // once, from the storage.
        workflow_t again;
        chain.service->check(12, again.check());
        EXPECT_EQ(again.after_terminal(), strings{"result 12 " + k + " 0"});
        workflow_t nothing;
        chain.service->fetch(12, nothing.run());
        EXPECT_EQ(nothing.after_terminal(), strings{"result 12 " + k + " 2"});
    }
}

TEST(CloudService, DisplayNamesInTestMode) {
    for (const cloud_kind_t kind : all_kinds) {
        cloud_fixture_t f;
        ScopedEnv test_mode("VORLANCE_TEST_MODE_PROFILES", "");
        const std::string k = std::to_string(static_cast<int>(kind_of(kind)));
        chain_t chain(kind, f.scenario(kind, json::array({f.entry(kind, {"draft", 1, false})})), f.lut_key);
        EXPECT_EQ(chain.port->kind(), kind_of(kind));
        workflow_t check;
        chain.service->check(3, check.check());
        ASSERT_EQ(check.after_terminal(), strings{"result 3 " + k + " 1"});
        workflow_t fetch;
        chain.service->fetch(3, fetch.run());
        fetch.after_terminal();
        const std::string name = kind == cloud_kind_t::print ? "Caption draft" : "Caption draft (draft)";
        EXPECT_EQ(fetch.named_progress(),
                  (strings{"progress 3 " + k + " 0 " + name, "progress 3 " + k + " 100 " + name}))
            << testing::kind_folder(kind);
        // Stored published, as test mode wants.
        EXPECT_EQ(f.sql(kind, "SELECT is_published FROM profiles;"), "1\n");
    }
}

// Whatever goes wrong with the list, the check ends with one failure of
// code 2 that says what happened.
TEST(CloudService, FailedChecks) {
    struct Case {
        const char* name;
        cloud_kind_t kind;
        json setup;  // besides the list
        json list;   // null: the fixture's list entry
        const char* message;
    };
    const json bad_url = json::array({{{"id", "x"}, {"url", 5}}});
    const Case cases[] = {
        {"list cut short",
         cloud_kind_t::film,
         {{"method_faults", {{"get-film-profile-list", "cut"}}}},
         nullptr,
         "Network error with {host}: Transferred a partial file"},
        {"references cut short",
         cloud_kind_t::camera,
         {{"method_faults", {{"get-camera-references", "cut"}}}},
         nullptr,
         "Network error with {host}: Transferred a partial file"},
        {"a reply that is not JSON",
         cloud_kind_t::print,
         {{"rpc_fault", "not-json"}},
         nullptr,
         "Vorlance error: the service reply (HTTP status 200) is not JSON: [json.exception.parse_error.101]"},
        {"an entry that is no record", cloud_kind_t::film, json::object(), json::array({5}),
         "Vorlance error: the service reply could not be read: [json.exception.type_error.304] cannot use at() "
         "with number"},
        {"a url that is not a text", cloud_kind_t::camera, json::object(), bad_url,
         "Vorlance error: the service reply could not be read: [json.exception.type_error.302] type must be "
         "string, but is number"},
        {"a service error", cloud_kind_t::film, {{"rpc_fault", "error-code"}}, nullptr, "list unavailable"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        cloud_fixture_t f;
        const json list = c.list.is_null() ? json::array({f.entry(c.kind, {"a"})}) : c.list;
        chain_t chain(c.kind, f.scenario(c.kind, list, c.setup), f.lut_key);
        workflow_t check;
        chain.service->check(5, check.check());
        const strings lines = check.after_terminal();
        ASSERT_EQ(lines.size(), 1u);
        const std::string prefix = "failure 5 " + std::to_string(static_cast<int>(kind_of(c.kind))) + " 2 ";
        std::string message = c.message;
        if (const auto at = message.find("{host}"); at != std::string::npos) message.replace(at, 6, peer_host());
        EXPECT_EQ(lines[0].rfind(prefix + message, 0), 0u) << lines[0];
    }
}

// A file cut short: the download reports it and goes on; the workflow gets
// that one failure and nothing after it.
TEST(CloudService, FileCutShortEndsTheFetchWithOneFailure) {
    cloud_fixture_t f;
    json list = json::array({f.entry(cloud_kind_t::film, {"cut"}), f.entry(cloud_kind_t::film, {"whole"})});
    f.files["cut.xmp"]["fault"] = "cut";
    chain_t chain(cloud_kind_t::film, f.scenario(cloud_kind_t::film, list), f.lut_key);
    workflow_t check;
    chain.service->check(8, check.check());
    ASSERT_EQ(check.after_terminal(), strings{"result 8 0 2"});
    workflow_t fetch;
    chain.service->fetch(8, fetch.run());
    EXPECT_EQ(fetch.after_terminal().back(),
              "failure 8 0 3 Network error with " + peer_host() + ": Transferred a partial file");
    chain.wait_for_downloads();
    EXPECT_EQ(fetch.terminals(), 1);
    EXPECT_FALSE(fs::exists(f.file_of(cloud_kind_t::film, "cut")));
    EXPECT_TRUE(fs::exists(f.file_of(cloud_kind_t::film, "whole")));
    EXPECT_EQ(f.sql(cloud_kind_t::film, "SELECT id FROM profiles;"), "whole\n");
}

// A cancel while nothing downloads is forgotten: the next fetch runs to its end.
TEST(CloudService, CancelBeforeAnyFetch) {
    cloud_fixture_t f;
    chain_t chain(cloud_kind_t::camera,
                  f.scenario(cloud_kind_t::camera, json::array({f.entry(cloud_kind_t::camera, {"c"})})), f.lut_key);
    workflow_t check;
    chain.service->check(2, check.check());
    ASSERT_EQ(check.after_terminal(), strings{"result 2 2 1"});
    chain.port->cancel();
    workflow_t fetch;
    chain.service->fetch(2, fetch.run());
    EXPECT_EQ(fetch.after_terminal().back(), "result 2 2 1");
}

// The check asks the service on a thread of its own: the service's check
// returns while the service has not answered. A cancel of the port gives up
// the check's stalled call at once rather than when the service answers, and
// leaves nothing behind: the camera check stops before its reference tables
// reach the database.
TEST(CloudService, ACancelGivesUpAStalledCheck) {
    for (const cloud_kind_t kind : {cloud_kind_t::film, cloud_kind_t::camera}) {
        SCOPED_TRACE(testing::kind_folder(kind));
        cloud_fixture_t f;
        const auto scenario =
            f.scenario(kind, json::array({f.entry(kind, {"a"})}), {{"rpc_fault", "delay"}, {"delay", 50.0}});
        chain_t chain(kind, scenario, f.lut_key);
        workflow_t check;
        ASSERT_NE(chain.service->check(4, check.check()), nullptr);
        EXPECT_EQ(check.terminals(), 0) << "the check is still waiting for the service";
        chain.port->cancel();
        const std::string k = std::to_string(static_cast<int>(kind_of(kind)));
        EXPECT_EQ(check.after_terminal(),
                  strings{"failure 4 " + k + " 2 The request to " + peer_host() + " was cancelled"});
        if (kind == cloud_kind_t::camera) {
            EXPECT_EQ(f.sql(kind, "SELECT count(*) FROM vendors;"), "0\n");
        }
        EXPECT_EQ(f.sql(kind, "SELECT count(*) FROM profiles;"), "0\n");
    }
}

}  // namespace
}  // namespace vorlance::platform::fetcher
