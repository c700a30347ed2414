// The manager ports and the download driver over a scripted update manager:
// the pending count, check failures of every kind, percentages, display
// names, the events of a download and their order.

#include "vorlance/platform/services/ManagerPorts.h"

#include <gtest/gtest.h>

#include <condition_variable>
#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <mutex>
#include <nlohmann/json.hpp>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "TestDir.h"
#include "vorlance/platform/services/ProductionServices.h"

namespace vorlance::platform::fetcher {
namespace {

namespace fs = std::filesystem;
using network::ProfileInfoProtocol;
using strings = std::vector<std::string>;

ProfileInfoProtocol profile(const std::string& id, const std::string& caption = "") {
    ProfileInfoProtocol p;
    p.id = id;
    p.caption = caption.empty() ? "Caption " + id : caption;
    return p;
}

// A download session whose worker is a script: run on start(), at once on
// the starting thread or on a thread of its own.
class fake_session_t final : public network::ProfileSession {
public:
    using script_t = std::function<void(fake_session_t&)>;
    explicit fake_session_t(script_t script, bool threaded) : script_(std::move(script)), threaded_(threaded) {}
    ~fake_session_t() override {
        if (worker_.joinable()) worker_.join();
    }

    // After its script the session lets go of its handlers, as its owner does
    // at the end of a download; a session that does not start lets go of them
    // at once, as the manager's own sessions do (the handlers hold the manager,
    // which holds the session).
    bool start() override {
        if (!script_) {
            clear_handlers();
            return false;
        }
        if (threaded_) {
            worker_ = std::thread([this] {
                script_(*this);
                clear_handlers();
            });
        } else {
            script_(*this);
            clear_handlers();
        }
        return true;
    }
    void join() {
        if (worker_.joinable()) worker_.join();
    }

private:
    script_t script_;
    bool threaded_;
    std::thread worker_;
};

// An update manager as far as the ports see one.
class fake_manager_t {
public:
    using Record = ProfileInfoProtocol;

    promise::Promise<std::vector<Record>> check_updates() {
        ++checks;
        return check_answer();
    }
    std::shared_ptr<network::ProfileSession> update() {
        ++updates;
        session = std::make_shared<fake_session_t>(script, threaded);
        return session;
    }
    void cancel() { ++cancels; }
    uint64_t listed_profile_count() { return listed; }
    std::string profile_file_path(const std::string& id, bool relative) const {
        return relative ? "/" + id + ".mlut" : (folder / (id + ".mlut")).string();
    }

    std::function<promise::Promise<std::vector<Record>>()> check_answer = [] {
        return promise::make_resolved(std::vector<Record>{});
    };
    fake_session_t::script_t script;
    bool threaded = false;
    uint64_t listed = 0;
    fs::path folder;
    int checks = 0, updates = 0, cancels = 0;
    std::shared_ptr<fake_session_t> session;
};

using fake_port_t = manager_port_t<fake_manager_t>;

// What the port reported, as lines: "result 3", "failure 2 text",
// "progress 33 name".
class port_calls_t {
public:
    production_profile_check_callbacks_t check() {
        production_profile_check_callbacks_t c;
        c.result = [this](uint64_t n) { add("result " + std::to_string(n)); };
        c.failure = [this](fetcher_error_t e) { add("failure " + std::to_string(e.code) + " " + e.message); };
        return c;
    }
    production_profile_run_callbacks_t run() {
        production_profile_run_callbacks_t c;
        c.progress = [this](uint64_t percent, std::string name) {
            add("progress " + std::to_string(percent) + (name.empty() ? "" : " " + name));
        };
        c.result = [this](uint64_t n) { add("result " + std::to_string(n)); };
        c.failure = [this](fetcher_error_t e) { add("failure " + std::to_string(e.code) + " " + e.message); };
        return c;
    }
    strings lines() const {
        std::lock_guard lock(mutex_);
        return lines_;
    }

private:
    void add(std::string line) {
        std::lock_guard lock(mutex_);
        lines_.push_back(std::move(line));
    }
    mutable std::mutex mutex_;
    strings lines_;
};

// Runs a check's work at once on the caller's thread, so that the port's
// logic can be followed step by step.
void run_check_here(std::function<void()> work) {
    work();
}

struct port_fixture_t {
    explicit port_fixture_t(profile_kind_t kind = profile_kind_t::film, bool test_mode = false)
        : state(std::make_shared<manager_state_t>(kind, test_mode)), port(state, manager, &run_check_here) {
        manager->folder = vorlance::testing::fresh_test_dir();
    }
    std::shared_ptr<fake_manager_t> manager = std::make_shared<fake_manager_t>();
    std::shared_ptr<manager_state_t> state;
    fake_port_t port;
    port_calls_t calls;

    // A check that finds `pending`, with its result recorded or not.
    void check_with(std::vector<ProfileInfoProtocol> pending, bool recorded = false) {
        manager->check_answer = [pending] { return promise::make_resolved(pending); };
        port.check(recorded ? calls.check() : production_profile_check_callbacks_t{});
    }
};

TEST(ManagerPorts, PendingCountFollowsTheLastSuccessfulCheck) {
    port_fixture_t f;
    EXPECT_EQ(f.port.kind(), profile_kind_t::film);
    f.check_with({profile("a"), profile("b"), profile("c")}, true);
    EXPECT_EQ(f.state->pending_count.load(), 3u);

    // No callbacks at all: the count is kept all the same.
    f.manager->check_answer = [] { return promise::make_resolved(std::vector<ProfileInfoProtocol>{profile("a")}); };
    f.port.check(production_profile_check_callbacks_t{});
    EXPECT_EQ(f.state->pending_count.load(), 1u);

    // A rejected check leaves it as it was.
    f.manager->check_answer = [] {
        return promise::make_rejected<std::vector<ProfileInfoProtocol>>(Error(400, "Couldn't connect to server"));
    };
    f.port.check(f.calls.check());
    EXPECT_EQ(f.state->pending_count.load(), 1u);

    // Nothing pending: a fetch answers the storage's count at once, without
    // the manager's download and without touching a file.
    f.check_with({}, true);
    EXPECT_EQ(f.state->pending_count.load(), 0u);
    f.manager->listed = 12;
    f.port.fetch(f.calls.run());
    EXPECT_EQ(f.calls.lines(), (strings{"result 3", "failure 2 Couldn't connect to server", "result 0", "result 12"}));
    EXPECT_EQ(f.manager->updates, 0);
    EXPECT_EQ(f.manager->checks, 4);

    // Cancel reaches the manager's downloader and nothing else.
    f.port.cancel();
    EXPECT_EQ(f.manager->cancels, 1);
}

TEST(ManagerPorts, EveryRejectionOfACheckReachesFailure) {
    struct Case {
        const char* name;
        std::function<promise::Promise<std::vector<ProfileInfoProtocol>>()> answer;
        const char* failure;
    };
    using list_t = std::vector<ProfileInfoProtocol>;
    const Case cases[] = {
        {"an Error", [] { return promise::make_rejected<list_t>(Error(602, "File x could not be opened... ")); },
         "failure 2 File x could not be opened... "},
        {"an Error without a text of its own", [] { return promise::make_rejected<list_t>(Error(300, "")); },
         "failure 2 Not supported format"},
        {"a standard exception", [] { return promise::make_rejected<list_t>(std::runtime_error("disk on fire")); },
         "failure 2 disk on fire"},
        {"a JSON type error",
         [] {
             return promise::make_resolved(nlohmann::json(5)).then([](const nlohmann::json& j) {
                 return list_t{profile(j.get<std::string>())};
             });
         },
         "failure 2 [json.exception.type_error.302] type must be string, but is number"},
        {"something else", [] { return promise::make_rejected<list_t>(42); }, "failure 2 Profile update check failed"},
    };
    for (const Case& c : cases) {
        port_fixture_t f;
        f.manager->check_answer = c.answer;
        f.port.check(f.calls.check());
        EXPECT_EQ(f.calls.lines(), strings{c.failure}) << c.name;
    }
}

TEST(ManagerPorts, PercentOfTheAnnouncedBytes) {
    struct Case {
        uint64_t total, written, percent;
    };
    const Case cases[] = {{0, 0, 0},   {0, 500, 0},     {3, 1, 33},  {3, 2, 66},
                          {3, 3, 100}, {100, 250, 100}, {200, 1, 0}, {UINT64_MAX, UINT64_MAX / 2, 50},
                          {7, 0, 0}};
    port_fixture_t f;
    f.check_with({profile("a")});
    f.manager->script = [&](fake_session_t& session) {
        for (const Case& c : cases) session.progress(c.total, c.written, 1, 0);
    };
    f.port.fetch(f.calls.run());
    strings expected;
    for (const Case& c : cases) expected.push_back("progress " + std::to_string(c.percent));
    EXPECT_EQ(f.calls.lines(), expected);
}

TEST(ManagerPorts, DisplayNamesPerKindAndTestMode) {
    struct Case {
        profile_kind_t kind;
        bool test_mode;
        const char* name;
    };
    const Case cases[] = {
        {profile_kind_t::film, false, "Portra"},   {profile_kind_t::film, true, "Portra (p-400)"},
        {profile_kind_t::print, false, "Portra"},  {profile_kind_t::print, true, "Portra"},
        {profile_kind_t::camera, false, "Portra"}, {profile_kind_t::camera, true, "Portra (p-400)"},
    };
    for (const Case& c : cases) {
        port_fixture_t f(c.kind, c.test_mode);
        EXPECT_EQ(f.port.kind(), c.kind);
        f.check_with({profile("p-400", "Portra")});
        f.manager->script = [](fake_session_t& session) {
            session.notify_started(profile("p-400", "Portra"));
            session.progress(10, 5, 1, 0);
            session.notify_fetched(profile("p-400", "Portra"));
        };
        f.port.fetch(f.calls.run());
        const std::string name = c.name;
        EXPECT_EQ(f.calls.lines(), (strings{"progress 0 " + name, "progress 50", "progress 50 " + name}))
            << static_cast<int>(c.kind) << " " << c.test_mode;
    }
}

TEST(ManagerPorts, DownloadEventsInOrder) {
    struct Case {
        const char* name;
        fake_session_t::script_t script;
        strings lines;
    };
    const Case cases[] = {
        {"the second of three fails",
         [](fake_session_t& s) {
             s.notify_started(profile("a"));
             s.progress(30, 10, 3, 0);
             s.notify_fetched(profile("a"));
             s.notify_started(profile("b"));
             s.notify_error(Error(403, "Resource https://x/b could not be retrieved..."));
             s.notify_started(profile("c"));
             s.progress(30, 20, 3, 1);
             s.notify_fetched(profile("c"));
             s.finally();
         },
         {"progress 0 Caption a", "progress 33", "progress 33 Caption a", "progress 33 Caption b",
          "failure 3 Resource https://x/b could not be retrieved...", "progress 33 Caption c", "progress 66",
          "progress 66 Caption c", "result 7"}},
        {"cancelled during the first",
         [](fake_session_t& s) {
             s.notify_started(profile("a"));
             s.progress(30, 10, 3, 0);
             if (s.cancelled) s.cancelled();  // the port installs none
         },
         {"progress 0 Caption a", "progress 33"}},
        {"an error without a text of its own",
         [](fake_session_t& s) {
             s.notify_error(Error(605, ""));
             s.notify_error(Error());  // success is no event
             s.finally();
         },
         {"failure 3 Unknown error", "result 7"}},
    };
    for (const Case& c : cases) {
        port_fixture_t f;
        f.manager->listed = 7;
        f.check_with({profile("a"), profile("b"), profile("c")});
        f.manager->script = c.script;
        f.port.fetch(f.calls.run());
        EXPECT_EQ(f.calls.lines(), c.lines) << c.name;
    }
}

// A profile's checksum file goes when a new file has taken the installed
// one's place, and only then: a download that starts and is then refused or
// fails leaves the installed file's checksum file with it.
TEST(ManagerPorts, ChecksumFileGoesWhenItsProfileIsReplaced) {
    port_fixture_t f;
    for (const char* name : {"a.mlut", "a.mlut.md5", "b.mlut", "b.mlut.md5", "c.mlut.md5"}) {
        std::ofstream(f.manager->folder / name) << "x";
    }
    f.check_with({});
    f.port.fetch(f.calls.run());  // nothing pending: nothing touched
    EXPECT_TRUE(fs::exists(f.manager->folder / "a.mlut.md5"));

    f.check_with({profile("a"), profile("b"), profile("missing")});
    f.manager->script = [&](fake_session_t& s) {
        s.notify_started(profile("a"));
        s.notify_fetched(profile("a"));
        s.notify_started(profile("b"));
        s.notify_error(Error(604, "refused"));
        s.notify_started(profile("missing"));
        s.notify_fetched(profile("missing"));  // nothing to remove: no error
        s.finally();
    };
    f.port.fetch(f.calls.run());
    EXPECT_TRUE(fs::exists(f.manager->folder / "a.mlut"));
    EXPECT_FALSE(fs::exists(f.manager->folder / "a.mlut.md5"));
    EXPECT_TRUE(fs::exists(f.manager->folder / "b.mlut.md5"));
    EXPECT_TRUE(fs::exists(f.manager->folder / "c.mlut.md5"));
}

// The handlers are all in place before the download can fire anything: a
// worker that fires everything the moment it starts loses nothing, on the
// starting thread or on its own.
TEST(ManagerPorts, NoEventLostWhenTheWorkerFiresAtOnce) {
    for (const bool threaded : {false, true}) {
        for (int round = 0; round < 100; ++round) {
            port_fixture_t f;
            f.manager->listed = 2;
            f.manager->threaded = threaded;
            f.check_with({profile("a"), profile("b")});
            f.manager->script = [](fake_session_t& s) {
                s.notify_started(profile("a"));
                s.progress(2, 1, 2, 0);
                s.notify_fetched(profile("a"));
                s.notify_started(profile("b"));
                s.notify_error(Error(400, "Transferred a partial file"));
                s.finally();
            };
            f.port.fetch(f.calls.run());
            f.manager->session->join();
            ASSERT_EQ(f.calls.lines(),
                      (strings{"progress 0 Caption a", "progress 50", "progress 50 Caption a", "progress 50 Caption b",
                               "failure 3 Transferred a partial file", "result 2"}))
                << (threaded ? "threaded" : "at once") << " round " << round;
        }
    }
}

// The check waits for the profile service; the port runs it on a thread of
// its own, so its caller (the window's thread in the fetcher program) is back
// at once, while the check still waits, and the answer comes from that thread.
TEST(ManagerPorts, TheCheckRunsOffTheCallersThread) {
    auto manager = std::make_shared<fake_manager_t>();
    auto state = std::make_shared<manager_state_t>(profile_kind_t::film, false);
    fake_port_t port(state, manager);
    std::mutex mutex;
    std::condition_variable changed;
    bool released = false;
    std::thread::id checked_on;
    strings lines;
    manager->check_answer = [&] {
        std::unique_lock lock(mutex);
        checked_on = std::this_thread::get_id();
        changed.wait(lock, [&] { return released; });
        return promise::make_resolved(std::vector<ProfileInfoProtocol>{profile("a")});
    };
    production_profile_check_callbacks_t callbacks;
    auto add = [&](std::string line) {
        std::lock_guard lock(mutex);
        lines.push_back(std::move(line));
        changed.notify_all();
    };
    callbacks.result = [&](uint64_t n) { add("result " + std::to_string(n)); };
    callbacks.failure = [&](fetcher_error_t e) { add("failure " + std::to_string(e.code) + " " + e.message); };
    port.check(callbacks);  // back while the check waits to be released
    {
        std::unique_lock lock(mutex);
        released = true;
        changed.notify_all();
        ASSERT_TRUE(changed.wait_for(lock, std::chrono::seconds(60), [&] { return !lines.empty(); }));
        EXPECT_NE(checked_on, std::this_thread::get_id());
        EXPECT_EQ(lines, strings{"result 1"});
    }
    EXPECT_EQ(state->pending_count.load(), 1u);

    // A check that throws before it has a promise is reported, not lost with its thread.
    manager->check_answer = []() -> promise::Promise<std::vector<ProfileInfoProtocol>> {
        throw std::runtime_error("the storage is gone");
    };
    port.check(callbacks);
    std::unique_lock lock(mutex);
    ASSERT_TRUE(changed.wait_for(lock, std::chrono::seconds(60), [&] { return lines.size() == 2; }));
    EXPECT_EQ(lines[1], "failure 2 the storage is gone");
}

TEST(ManagerPorts, FetchThatCannotStart) {
    // A session that will not start: the service reports the fetch's start failure.
    auto manager = std::make_shared<fake_manager_t>();
    auto state = std::make_shared<manager_state_t>(profile_kind_t::camera, false);
    state->pending_count = 1;
    struct verifier_t : IProductionProfileVerifierPort {
        profile_kind_t kind() const override { return profile_kind_t::camera; }
        void verify(production_profile_run_callbacks_t) override {}
        void cancel() override {}
    };
    ProductionProfileUpdateService service(std::make_shared<fake_port_t>(state, manager),
                                           std::make_shared<verifier_t>());
    std::vector<profile_update_failure_t> failures;
    profile_run_callbacks_t callbacks;
    callbacks.on_failure = [&](profile_update_failure_t f) { failures.push_back(f); };
    service.fetch(5, callbacks);
    ASSERT_EQ(failures.size(), 1u);
    EXPECT_EQ(failures[0].error, (fetcher_error_t{3, "Profile download could not be started"}));
    EXPECT_EQ(failures[0].kind, profile_kind_t::camera);

    // And a port is never made without its manager.
    for (const auto& [kind, text] : {std::pair{profile_kind_t::film, "Film profile manager must not be null"},
                                     std::pair{profile_kind_t::print, "Print profile manager must not be null"},
                                     std::pair{profile_kind_t::camera, "Camera profile manager must not be null"}}) {
        try {
            fake_port_t(std::make_shared<manager_state_t>(kind, false), nullptr);
            ADD_FAILURE() << text;
        } catch (const std::invalid_argument& e) {
            EXPECT_STREQ(e.what(), text);
        }
    }
}

}  // namespace
}  // namespace vorlance::platform::fetcher
