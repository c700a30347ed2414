// The update managers against the HTTPS test peer and a real user container:
// which profiles a check finds pending, and what a download writes.

#include "vorlance/platform/services/UpdatesManager.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/file.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <csignal>
#include <filesystem>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "CloudTestSupport.h"
#include "vorlance/network/CameraReferences.h"
#include "vorlance/user/film/MlutXmpFile.h"

namespace vorlance::testing {
namespace {

namespace fs = std::filesystem;
using nlohmann::json;
using strings = std::vector<std::string>;

#if defined(__SANITIZE_THREAD__)
constexpr bool under_thread_sanitizer = true;
#elif defined(__has_feature)
constexpr bool under_thread_sanitizer = __has_feature(thread_sanitizer);
#else
constexpr bool under_thread_sanitizer = false;
#endif

// A manager over the scenario that reads downloads with the fixture's key.
template <class Manager>
std::shared_ptr<Manager> make_manager(const cloud_fixture_t& f, const Scenario& scenario) {
    return Manager::Make(scenario.api, test_container_id, "unused service key", "service tests", "", 30, f.lut_key);
}

std::shared_ptr<network::ProfilesManager> make_manager(const cloud_fixture_t& f, cloud_kind_t kind,
                                                       const Scenario& scenario) {
    switch (kind) {
        case cloud_kind_t::print:
            return make_manager<platform::print::UpdatesManager>(f, scenario);
        case cloud_kind_t::camera:
            return make_manager<platform::camera::UpdatesManager>(f, scenario);
        default:
            return make_manager<platform::film::UpdatesManager>(f, scenario);
    }
}

// "<id>" or "<id> unpublished" for every pending entry, in order; or the
// rejection as "rejected <code> <message>".
template <class Record>
strings pending_of(const promise::Promise<std::vector<Record>>& check) {
    strings out;
    EXPECT_FALSE(check.is_pending());
    check
        .then([&](const std::vector<Record>& pending) {
            for (const Record& r : pending) out.push_back(r.id + (r.is_published ? "" : " unpublished"));
        })
        .fail([&](const Error& e) { out.push_back("rejected " + std::to_string(e.code()) + " " + e.message()); })
        .fail([&](std::exception_ptr) { out.push_back("rejected with something else than an Error"); });
    return out;
}

strings check(cloud_kind_t kind, network::ProfilesManager& manager) {
    switch (kind) {
        case cloud_kind_t::camera:
            return pending_of(static_cast<platform::camera::UpdatesManager&>(manager).check_updates());
        default:
            return pending_of(static_cast<common::profile::UpdatesManager&>(manager).check_updates());
    }
}

// A profile installed before the check, as a download would have left it.
struct stored_t {
    int32_t revision = 2;
    bool published = true;
    bool with_file = true;
    int32_t db_version = 1200;  // below 1200: a row an older writer left
};

void install(cloud_fixture_t& f, cloud_kind_t kind, const std::string& id, const stored_t& stored) {
    const auto user = f.container.open();
    json record = f.entry(kind, {id, stored.revision, stored.published});
    record["local_path"] = local_path_of(kind, id);
    if (kind == cloud_kind_t::camera) {
        ASSERT_FALSE(user->camera_storage()->update_camera_profile(record.get<camera::ProfileInfo>()));
    } else {
        auto& storage = kind == cloud_kind_t::film ? *user->film_storage() : *user->print_storage();
        ASSERT_FALSE(storage.update_locked(record.get<common::profile::ProfileInfo>(), false));
    }
    if (stored.db_version != 1200) {
        f.sql(kind, "UPDATE profiles SET db_version = " + std::to_string(stored.db_version) + ";");
    }
    if (stored.with_file) f.container.write_profile_file(local_path_of(kind, id), fixtures::ProfileKind::film);
}

struct rule_t {
    const char* name;
    bool test_mode;
    std::optional<stored_t> stored;
    listed_t listed;
    strings pending;
};

void check_rules(cloud_kind_t kind, const std::vector<rule_t>& rules) {
    for (const rule_t& rule : rules) {
        SCOPED_TRACE(rule.name);
        cloud_fixture_t f;
        ScopedEnv test_mode("VORLANCE_TEST_MODE_PROFILES", rule.test_mode ? "1" : nullptr);
        if (rule.stored) install(f, kind, rule.listed.id, *rule.stored);
        const auto scenario = f.scenario(kind, json::array({f.entry(kind, rule.listed)}));
        const auto manager = make_manager(f, kind, scenario);
        EXPECT_EQ(manager->test_mode(), rule.test_mode);
        EXPECT_EQ(check(kind, *manager), rule.pending);
    }
}

// The rules film and print media share.
std::vector<rule_t> film_rules() {
    return {
        {"not enabled for video: never pending", false, std::nullopt, {"p", 2, true, false}, {}},
        {"not enabled for video, an older one stored", false, stored_t{1}, {"p", 2, true, false}, {}},
        {"same revision and publication, file readable", false, stored_t{}, {"p"}, {}},
        {"same revision and publication, file deleted", false, stored_t{2, true, false}, {"p"}, {"p"}},
        {"revision up on the service", false, stored_t{}, {"p", 3}, {"p"}},
        {"revision down on the service", false, stored_t{3}, {"p", 2}, {}},
        {"publication withdrawn", false, stored_t{}, {"p", 2, false}, {"p unpublished"}},
        {"new and unpublished", false, std::nullopt, {"p", 1, false}, {"p unpublished"}},
        {"a row of an older format counts as missing", false, stored_t{2, true, true, 1100}, {"p"}, {"p"}},
        {"test mode: new and unpublished", true, std::nullopt, {"p", 1, false}, {"p"}},
        {"test mode: installed, unpublished on the service", true, stored_t{}, {"p", 2, false}, {"p"}},
        {"test mode: published and current", true, stored_t{}, {"p"}, {}},
    };
}

TEST(UpdatesManagers, FilmPendingRules) {
    check_rules(cloud_kind_t::film, film_rules());
}

TEST(UpdatesManagers, PrintPendingRules) {
    check_rules(cloud_kind_t::print, film_rules());
}

TEST(UpdatesManagers, CameraPendingRules) {
    check_rules(cloud_kind_t::camera,
                {
                    {"not enabled for video: never pending", false, std::nullopt, {"c", 2, true, false}, {}},
                    {"same revision and publication, file readable", false, stored_t{}, {"c"}, {}},
                    {"same revision and publication, file deleted", false, stored_t{2, true, false}, {"c"}, {"c"}},
                    {"revision up on the service", false, stored_t{}, {"c", 3}, {"c"}},
                    {"revision down on the service", false, stored_t{3}, {"c", 2}, {}},
                    {"new and unpublished: not offered", false, std::nullopt, {"c", 1, false}, {}},
                    {"stored unpublished counts as missing", false, stored_t{2, false}, {"c"}, {"c"}},
                    {"a row of an older format counts as missing", false, stored_t{2, true, true, 1100}, {"c"}, {"c"}},
                    {"test mode: new and unpublished", true, std::nullopt, {"c", 1, false}, {"c"}},
                    {"test mode: installed, unpublished on the service", true, stored_t{}, {"c", 2, false}, {"c"}},
                });
}

TEST(UpdatesManagers, FailedCheckKeepsThePendingList) {
    cloud_fixture_t f;
    const auto good = f.scenario(cloud_kind_t::film, json::array({f.entry(cloud_kind_t::film, {"a"})}));
    const auto manager = make_manager<platform::film::UpdatesManager>(f, good);
    EXPECT_EQ(pending_of(manager->check_updates()), strings{"a"});

    // The camera check also fails when the reference tables cannot be written.
    const auto camera = make_manager<platform::camera::UpdatesManager>(
        f, f.scenario(cloud_kind_t::camera, json::array({f.entry(cloud_kind_t::camera, {"c"})})));
    EXPECT_EQ(pending_of(camera->check_updates()), strings{"c"});
    f.sql(cloud_kind_t::camera, "DROP TABLE vendors;");
    const strings failed = pending_of(camera->check_updates());
    ASSERT_EQ(failed.size(), 1u);
    EXPECT_EQ(failed[0].rfind("rejected 400 ", 0), 0u) << failed[0];
    ASSERT_EQ(camera->pending().size(), 1u);

    // A service that answers with an error: the list stays as it was.
    const auto broken = make_scenario({{"rpc_fault", "error-code"}});
    auto other = make_manager<platform::film::UpdatesManager>(f, broken);
    EXPECT_EQ(pending_of(other->check_updates()), strings{"rejected -32001 list unavailable"});
    EXPECT_TRUE(other->pending().empty());
}

// The names in a folder, sorted.
strings names_in(const fs::path& folder) {
    strings names;
    std::error_code ec;
    for (const auto& entry : fs::directory_iterator(folder, ec)) names.push_back(entry.path().filename().string());
    std::sort(names.begin(), names.end());
    return names;
}

// The download files of transfers in a folder.
strings download_files_in(const fs::path& folder) {
    strings names = names_in(folder);
    names.erase(std::remove_if(names.begin(), names.end(),
                               [](const std::string& name) { return !is_writers_own(name, "download"); }),
                names.end());
    return names;
}

// Everything a download session reported, and a wait for its end.
class session_log_t {
public:
    void attach(network::ProfileSession& session) {
        session.item_started = [this](const network::ProfileInfoProtocol& p) { add("started " + p.id); };
        session.item_fetched = [this](const network::ProfileInfoProtocol& p) {
            add("fetched " + p.id + " at " + p.local_path);
        };
        session.error = [this](const Error& e) { add("error " + std::to_string(e.code())); };
        session.finally = [this] { add("finally"); };
    }
    strings events_after_end() {
        std::unique_lock lock(mutex_);
        EXPECT_TRUE(changed_.wait_for(lock, std::chrono::seconds(60),
                                      [&] { return !events_.empty() && events_.back() == "finally"; }));
        return events_;
    }

private:
    void add(std::string event) {
        std::lock_guard lock(mutex_);
        events_.push_back(std::move(event));
        changed_.notify_all();
    }
    std::mutex mutex_;
    std::condition_variable changed_;
    strings events_;
};

// Installs "a", the one profile of the list, through a real check and
// download, as an earlier run did.
void download_a(cloud_fixture_t& f, cloud_kind_t kind, const json& list) {
    const auto manager = make_manager(f, kind, f.scenario(kind, list));
    ASSERT_EQ(check(kind, *manager), strings{"a"});
    session_log_t log;
    const auto session = manager->update();
    log.attach(*session);
    session->start();
    ASSERT_EQ(log.events_after_end(), (strings{"started a", "fetched a at " + local_path_of(kind, "a"), "finally"}));
}

TEST(UpdatesManagers, DownloadWritesFilesAndRows) {
    for (const cloud_kind_t kind : {cloud_kind_t::film, cloud_kind_t::print, cloud_kind_t::camera}) {
        SCOPED_TRACE(kind_folder(kind));
        cloud_fixture_t f;
        const json list = json::array({f.entry(kind, {"a", 2, true, true, "../../x"}), f.entry(kind, {"twice"}),
                                       f.entry(kind, {"twice"}), f.entry(kind, {"photo only", 1, true, false})});
        const std::string a_bytes = f.serve_profile(kind, "a");
        const auto manager = make_manager(f, kind, f.scenario(kind, list));
        ASSERT_EQ(check(kind, *manager), (strings{"a", "twice", "twice"}));

        const auto session = manager->update();
        session_log_t log;
        log.attach(*session);
        EXPECT_EQ(manager->session_count(), 1u);
        ASSERT_TRUE(session->start());
        const std::string a = local_path_of(kind, "a");
        const std::string twice = local_path_of(kind, "twice");
        EXPECT_EQ(log.events_after_end(),
                  (strings{"started a", "fetched a at " + a, "started twice", "fetched twice at " + twice,
                           "started twice", "fetched twice at " + twice, "finally"}));
        EXPECT_EQ(manager->session_count(), 0u);

        // The files lie under their hashed names, as served.
        EXPECT_EQ(read_text(f.file_of(kind, "a")), a_bytes);
        EXPECT_TRUE(fs::exists(f.file_of(kind, "twice")));
        EXPECT_FALSE(fs::exists(f.container.container / "x"));
        EXPECT_FALSE(fs::exists(f.container.root / "x"));

        // One row each, current, pointing at the file the download wrote;
        // the service's "../../x" is gone.
        EXPECT_EQ(f.sql(kind, "SELECT id, db_version FROM profiles ORDER BY id;"), "a|1200\ntwice|1200\n");
        const auto user = f.container.open();
        if (kind == cloud_kind_t::camera) {
            const auto row = user->camera_storage()->get_by_key("a", 1200);
            ASSERT_TRUE(row) << row.error().message();
            EXPECT_EQ(row->local_path, a);
            EXPECT_EQ(row->vendor_id, camera_vendor);
        } else {
            auto& storage = kind == cloud_kind_t::film ? *user->film_storage() : *user->print_storage();
            const auto row = storage.get_locked("a", 1200);
            ASSERT_TRUE(row) << row.error().message();
            EXPECT_EQ(row->local_path, a);
            EXPECT_EQ(row->revision, 2);
        }
        EXPECT_EQ(manager->listed_profile_count(), 2u);
        // The rows keep the address without its query: the signature that
        // authorised the download is a credential, the same on every call.
        EXPECT_EQ(
            f.sql(kind,
                  "SELECT id, instr(data, CAST('cuid=' AS BLOB)) > 0, instr(data, CAST('signature=' AS BLOB)) > 0,"
                  " instr(data, CAST('/files/a.xmp' AS BLOB)) > 0 FROM profiles ORDER BY id;"),
            "a|0|0|1\ntwice|0|0|0\n");
        const std::string listed_url = list[0]["url"].get<std::string>();
        const std::string stored_url =
            kind == cloud_kind_t::camera ? user->camera_storage()->get_by_key("a", 1200)->url
                                         : (kind == cloud_kind_t::film ? *user->film_storage() : *user->print_storage())
                                               .get_locked("a", 1200)
                                               ->url;
        EXPECT_EQ(stored_url.substr(stored_url.find("/files/")), "/files/a.xmp");

        // Nothing is pending any more.
        EXPECT_EQ(check(kind, *manager), strings{});
    }
}

// An installed profile at revision 1; the service lists revision 2, but what
// its address gives is no profile of the kind. The download is refused with a
// text that names the profile, the installed file and its row stay as they
// were, and the profile is pending again at the next check.
TEST(UpdatesManagers, ADownloadThatIsNoProfileNeverReplacesTheInstalledOne) {
    // Serves `bytes` as the file of "a", with the entry announcing its size.
    auto serve_bytes = [](cloud_fixture_t& f, json& entry, const std::string& bytes) {
        write_text(f.sources / "a.xmp", bytes);
        entry["file_size"] = bytes.size();
    };
    struct Case {
        const char* name;
        // Changes what is served as "a" and its list entry.
        std::function<void(cloud_fixture_t&, cloud_kind_t, json& entry)> serve;
        std::string reason;         // what the refusal says, a prefix
        std::string camera_reason;  // the same of a camera profile, where it differs
    };
    const Case cases[] = {
        // The list says how large the file is: the page is refused for its size.
        {"a sign-in page with status 200",
         [](cloud_fixture_t& f, cloud_kind_t, json&) { f.files["a.xmp"]["fault"] = "not-json"; },
         "60 bytes came where the list announced "},
        // The list gives no size (0): the page is refused as no profile.
        {"a sign-in page with status 200, no size in the list",
         [](cloud_fixture_t& f, cloud_kind_t, json& entry) {
             f.files["a.xmp"]["fault"] = "not-json";
             entry["file_size"] = 0;
         },
         // The profile reader takes the page for a profile file without LUTs.
         "it carries no LUT"},
        // The cipher's padding rule lets a few keys in a hundred through with
        // garbage: the fixture takes a key whose LUT our key does not decipher.
        {"a profile under another key",
         [&](cloud_fixture_t& f, cloud_kind_t kind, json& entry) {
             fixtures::profile_fixture_t fixture;
             fixture.kind = kind == cloud_kind_t::camera ? fixtures::ProfileKind::camera : fixtures::ProfileKind::film;
             fixture.attributes = {{"nsid", "a"}, {"nscaption", "Caption a"}};
             fixture.luts = {{fixtures::square_lut_png(2)}};
             for (int attempt = 0; attempt < 100; ++attempt) {
                 serve_bytes(f, entry, fixtures::make_profile_xmp(fixture, cloud_fixture_t::random_key()));
                 const auto read = read_mlut_xmp((f.sources / "a.xmp").string(), f.lut_key, std::string(), true);
                 if (read && !read->luts.empty() && read->luts[0].empty()) return;
             }
             ADD_FAILURE() << "no other key found whose LUT does not decipher";
         },
         "a LUT of it does not decipher with the profile LUT key",
         "it carries no LUT that deciphers with the profile LUT key"},
        {"a profile without a LUT",
         [&](cloud_fixture_t& f, cloud_kind_t kind, json& entry) {
             const auto file_kind =
                 kind == cloud_kind_t::camera ? fixtures::ProfileKind::camera : fixtures::ProfileKind::film;
             serve_bytes(f, entry, fixtures::make_profile_xmp({file_kind, {{"nsid", "a"}}, {}}, f.lut_key));
         },
         "it carries no LUT"},
    };
    for (const cloud_kind_t kind : {cloud_kind_t::film, cloud_kind_t::print, cloud_kind_t::camera}) {
        for (const Case& c : cases) {
            SCOPED_TRACE(std::string(kind_folder(kind)) + ": " + c.name);
            cloud_fixture_t f;
            // Yesterday's run installed revision 1 through a real download.
            ASSERT_NO_FATAL_FAILURE(download_a(f, kind, json::array({f.entry(kind, {"a", 1})})));
            const std::string installed = read_text(f.file_of(kind, "a"));
            json entry = f.entry(kind, {"a", 2});
            c.serve(f, kind, entry);
            const auto manager = make_manager(f, kind, f.scenario(kind, json::array({entry})));
            ASSERT_EQ(check(kind, *manager), strings{"a"});
            const auto session = manager->update();
            std::vector<std::string> errors;  // on the worker thread only, until the session ends
            session_log_t log;
            log.attach(*session);
            session->error = [&errors](const Error& e) {
                errors.push_back(std::to_string(e.code()) + " " + e.message());
            };
            session->start();
            EXPECT_EQ(log.events_after_end(), (strings{"started a", "finally"}));
            ASSERT_EQ(errors.size(), 1u);
            const std::string refused =
                "604 The download of the profile Caption a (a) was refused and the installed file kept: ";
            const std::string& reason =
                kind == cloud_kind_t::camera && !c.camera_reason.empty() ? c.camera_reason : c.reason;
            EXPECT_EQ(errors[0].rfind(refused + reason, 0), 0u) << errors[0];
            EXPECT_EQ(read_text(f.file_of(kind, "a")), installed);
            EXPECT_EQ(download_files_in(f.file_of(kind, "a").parent_path()), strings{});
            EXPECT_EQ(f.sql(kind, "SELECT id, revision FROM profiles;"), "a|1\n");
            EXPECT_EQ(check(kind, *manager), strings{"a"}) << "still pending";
        }
    }
}

// A cloud download killed in the middle of its transfer leaves its download
// file in the kind's folder, as an older version left "<file>.part". The
// next check removes both, also when it finds nothing pending, and leaves
// everything else there as it is: the profiles, their checksum files, the
// user's own files of any name, the download file of a transfer at work.
TEST(UpdatesManagers, ACheckRemovesWhatAKilledDownloadLeft) {
    if (under_thread_sanitizer) GTEST_SKIP() << "a child forked from threads cannot start its own under the sanitizer";
    for (const cloud_kind_t kind : {cloud_kind_t::film, cloud_kind_t::camera}) {
        SCOPED_TRACE(kind_folder(kind));
        cloud_fixture_t f;
        const json installed = json::array({f.entry(kind, {"a"})});
        ASSERT_NO_FATAL_FAILURE(download_a(f, kind, installed));
        const fs::path folder = f.file_of(kind, "a").parent_path();
        const strings before = names_in(folder);

        // "b" is large and comes slowly; the download is killed once it has
        // written a part of it.
        json both = installed;
        both.push_back(f.entry(kind, {"b"}));
        const std::string large(4 << 20, 'x');
        write_text(f.sources / "b.xmp", large);
        both[1]["file_size"] = large.size();
        // (The databases stay well below the limit.)
        const auto killed = killed_when_writing_beyond(1 << 20, [&] {
            const auto manager = make_manager(f, kind, f.scenario(kind, both));
            if (check(kind, *manager) != strings{"b"}) return std::string("b was not pending");
            session_log_t log;
            const auto session = manager->update();
            log.attach(*session);
            session->start();
            log.events_after_end();
            return std::string("the download ended");
        });
        ASSERT_EQ(killed.exit_code, 128 + SIGKILL) << killed.text;
        strings left = names_in(folder);
        ASSERT_EQ(left.size(), before.size() + 1);
        const auto own = std::find_if(left.begin(), left.end(),
                                      [](const std::string& name) { return is_writers_own(name, "download"); });
        ASSERT_NE(own, left.end());
        EXPECT_EQ(fs::file_size(folder / *own), 1u << 20);

        const std::string older = f.file_of(kind, "b").filename().string() + ".part";
        write_text(folder / older, "an older version's part");
        const std::string extension = kind == cloud_kind_t::camera ? ".clut" : ".mlut";
        const strings theirs = {"notes" + extension + ".part", "12ab" + extension + ".part",
                                ".vorlance-download-backup", "a" + extension + ".part.txt"};
        for (const auto& name : theirs) write_text(folder / name, "the user's");
        const std::string working = ".vorlance-download-" + std::string(32, 'c');
        write_text(folder / working, "being downloaded");
        const int working_fd = ::open((folder / working).c_str(), O_RDONLY | O_CLOEXEC);
        ASSERT_GE(working_fd, 0);
        ASSERT_EQ(::flock(working_fd, LOCK_EX), 0);

        // Nothing is pending: the service lists only "a", installed.
        const auto manager = make_manager(f, kind, f.scenario(kind, installed));
        EXPECT_EQ(check(kind, *manager), strings{});
        strings expected = before;
        expected.insert(expected.end(), theirs.begin(), theirs.end());
        expected.push_back(working);
        std::sort(expected.begin(), expected.end());
        EXPECT_EQ(names_in(folder), expected);
        for (const auto& name : theirs) EXPECT_EQ(read_text(folder / name), "the user's") << name;
        ::close(working_fd);
    }
}

// A profile a later check no longer finds pending is downloaded (the
// download had its list already) but neither stored nor reported.
TEST(UpdatesManagers, FetchedProfileNoLongerPendingIsNeitherStoredNorReported) {
    cloud_fixture_t f;
    const json list = json::array({f.entry(cloud_kind_t::camera, {"c"}), f.entry(cloud_kind_t::camera, {"d"})});
    const auto manager = make_manager<platform::camera::UpdatesManager>(f, f.scenario(cloud_kind_t::camera, list));
    ASSERT_EQ(pending_of(manager->check_updates()), (strings{"c", "d"}));
    const auto session = manager->update();

    // Meanwhile "c" was installed by hand; the next check drops it.
    install(f, cloud_kind_t::camera, "c", stored_t{});
    f.sql(cloud_kind_t::camera, "UPDATE profiles SET caption = 'installed by hand';");
    ASSERT_EQ(pending_of(manager->check_updates()), strings{"d"});

    session_log_t log;
    log.attach(*session);
    session->start();
    EXPECT_EQ(log.events_after_end(), (strings{"started c", "started d",
                                               "fetched d at " + local_path_of(cloud_kind_t::camera, "d"), "finally"}));
    EXPECT_EQ(f.sql(cloud_kind_t::camera, "SELECT id, caption FROM profiles ORDER BY id;"),
              "c|installed by hand\nd|Caption d\n");
}

// A run that ends while its download still runs lets go of the manager; the
// download keeps it until its end, and the rows are written all the same.
TEST(UpdatesManagers, DownloadOutlivesTheRunThatStartedIt) {
    cloud_fixture_t f;
    const json list = json::array({f.entry(cloud_kind_t::print, {"p1"}), f.entry(cloud_kind_t::print, {"p2"})});
    f.serve_slowly("p1", 0.05);
    auto manager = make_manager<platform::print::UpdatesManager>(f, f.scenario(cloud_kind_t::print, list));
    ASSERT_EQ(pending_of(manager->check_updates()), (strings{"p1", "p2"}));
    std::weak_ptr<platform::print::UpdatesManager> weak = manager;
    auto session = manager->update();
    session_log_t log;
    log.attach(*session);
    session->start();
    session.reset();
    manager.reset();
    EXPECT_EQ(log.events_after_end().back(), "finally");
    EXPECT_EQ(f.sql(cloud_kind_t::print, "SELECT id FROM profiles ORDER BY id;"), "p1\np2\n");
    for (int i = 0; i < 500 && !weak.expired(); ++i) std::this_thread::sleep_for(std::chrono::milliseconds(10));
    EXPECT_TRUE(weak.expired());
}

TEST(UpdatesManagers, CancelledDownloadLetsGoOfItsSession) {
    cloud_fixture_t f;
    const json list = json::array({f.entry(cloud_kind_t::film, {"first"}), f.entry(cloud_kind_t::film, {"second"})});
    f.serve_slowly("first", 0.3);
    const auto manager = make_manager<platform::film::UpdatesManager>(f, f.scenario(cloud_kind_t::film, list));
    ASSERT_EQ(pending_of(manager->check_updates()), (strings{"first", "second"}));
    const auto session = manager->update();
    std::mutex mutex;
    std::condition_variable changed;
    bool started = false;
    session->item_started = [&](const network::ProfileInfoProtocol&) {
        std::lock_guard lock(mutex);
        started = true;
        changed.notify_all();
    };
    std::weak_ptr<network::ProfileSession> weak = session;
    session->start();
    {
        std::unique_lock lock(mutex);
        ASSERT_TRUE(changed.wait_for(lock, std::chrono::seconds(30), [&] { return started; }));
    }
    manager->cancel();
    // The session ends and the manager lets go of it (and of what its
    // handlers hold): nothing keeps a cancelled download alive.
    for (int i = 0; i < 600 && manager->session_count() != 0; ++i) {
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    EXPECT_EQ(manager->session_count(), 0u);
    EXPECT_FALSE(fs::exists(f.file_of(cloud_kind_t::film, "second")));
}

}  // namespace
}  // namespace vorlance::testing
