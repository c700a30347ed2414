#include "vorlance/user/UserHolder.h"

#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <csignal>
#include <filesystem>
#include <thread>
#include <vector>

#include "ProfileTestSupport.h"
#include "TestDir.h"
#include "TestEnv.h"
#include "vorlance/platform/winos/System.h"

namespace vorlance::platform {
namespace {

namespace fs = std::filesystem;
using nlohmann::json;
using vorlance::testing::ScopedEnv;

struct Holder {
    fs::path root = vorlance::testing::fresh_test_dir();
    ScopedEnv local{"VORLANCE_USER_LOCAL", root.string()};
    fs::path container = root / "vorlance" / "com.vorlance.x";
    fs::path document = container / "preferences.json";

    void write(const std::vector<uint8_t>& bytes) const {
        vorlance::testing::write_text(document, std::string(bytes.begin(), bytes.end()));
    }
};

TEST(UserHolder, FoldersFollowTheUserLocalRoot) {
    Holder h;
    winos::UserHolder holder("com.vorlance.x", false);
    EXPECT_EQ(holder.container_id(), "com.vorlance.x");
    EXPECT_EQ(holder.container_dir(), h.container.string());
    EXPECT_EQ(holder.preferences_path(), h.document.string());
    EXPECT_EQ(holder.preference_db_path(), h.document.string());
    EXPECT_TRUE(fs::is_directory(h.container));
    EXPECT_EQ(holder.user_display_name(), winos::user_display_name());
    EXPECT_EQ(holder.computer_name(), winos::computer_name());
    EXPECT_EQ(holder.os_version(), winos::os_version());

    // An empty VORLANCE_USER_LOCAL counts as unset: the application data
    // folder of the facade is used.
    ScopedEnv empty("VORLANCE_USER_LOCAL", "");
    ScopedEnv xdg("XDG_DATA_HOME", (h.root / "xdg").string());
    winos::UserHolder fallback("com.vorlance.x", true);  // read-only still makes the folder
    EXPECT_EQ(fallback.container_dir(), (h.root / "xdg" / "vorlance" / "com.vorlance.x").string());
    EXPECT_TRUE(fs::is_directory(h.root / "xdg" / "vorlance" / "com.vorlance.x"));
}

TEST(UserHolder, RefusedContainerIdsMakeNoFolder) {
    Holder h;
    for (const char* id : {"", ".", "..", "../escape", "a/b", "a\\b"}) {
        EXPECT_EQ(validate_container_id(id).code(), 400) << id;
        winos::UserHolder holder(id, false);
        EXPECT_TRUE(holder.container_dir().empty()) << id;
        EXPECT_EQ(holder.get_value("k").error().code(), 605) << id;
        EXPECT_EQ(holder.set_value(1, "k").code(), 605) << id;
    }
    EXPECT_FALSE(validate_container_id("com.vorlance.x"));
    EXPECT_FALSE(validate_container_id("a..b"));
    EXPECT_FALSE(fs::exists(h.root / "vorlance" / "escape"));
    EXPECT_FALSE(fs::exists(h.root / "escape"));
}

TEST(UserHolder, ValuesAreKeptInAMessagePackMap) {
    Holder h;
    winos::UserHolder holder("com.vorlance.x", false);
    EXPECT_TRUE(holder.get_value("absent")->is_null());
    EXPECT_FALSE(holder.validate());
    EXPECT_FALSE(fs::exists(h.document));  // reads create no document

    ASSERT_FALSE(holder.set_value(json{{"w", 1920}, {"h", 1080}}, "window"));
    EXPECT_EQ(json::from_msgpack(vorlance::testing::read_bytes(h.document)),
              json({{"window", {{"w", 1920}, {"h", 1080}}}}));
    ASSERT_FALSE(holder.set_value("dark", "theme"));
    ASSERT_FALSE(holder.set_value(2, "window"));  // replaces
    EXPECT_EQ(holder.get_value("window").value(), 2);
    EXPECT_EQ(holder.get_value("theme").value(), "dark");
    EXPECT_TRUE(holder.get_value("other")->is_null());

    // The folder is made again when it went away.
    fs::remove_all(h.container);
    EXPECT_TRUE(holder.get_value("theme")->is_null());
    EXPECT_TRUE(fs::is_directory(h.container));
}

TEST(UserHolder, DocumentsThatAreNotMapsOrNotMessagePack) {
    Holder h;
    winos::UserHolder holder("com.vorlance.x", false);
    // A document that is not a map: reads give null, writes fail and change nothing.
    h.write(json::to_msgpack(json(5)));
    EXPECT_TRUE(holder.get_value("k")->is_null());
    const Error refused = holder.set_value(1, "k");
    EXPECT_EQ(refused.code(), 604);
    EXPECT_NE(refused.message().find("type_error"), std::string::npos);
    EXPECT_EQ(vorlance::testing::read_bytes(h.document), json::to_msgpack(json(5)));

    // Bytes after the value: all three operations fail, nothing is written.
    std::vector<uint8_t> trailing = json::to_msgpack(json{{"k", 1}});
    trailing.push_back(0x01);
    h.write(trailing);
    EXPECT_EQ(holder.get_value("k").error().code(), 604);
    EXPECT_EQ(holder.validate().code(), 604);
    EXPECT_EQ(holder.set_value(2, "k").code(), 604);
    EXPECT_EQ(vorlance::testing::read_bytes(h.document), trailing);

    // An empty file is the null document.
    h.write({});
    EXPECT_FALSE(holder.validate());
    ASSERT_FALSE(holder.set_value(3, "k"));
    EXPECT_EQ(holder.get_value("k").value(), 3);
}

// A document written through a text-mode stream on another system has its
// line feeds turned into 0D 0A. Only a document that does not decode as it is
// gets repaired; a valid one whose bytes hold 0D 0D 0A is left alone.
TEST(UserHolder, LineEndRepairOnlyForDocumentsThatDoNotDecode) {
    Holder h;
    winos::UserHolder holder("com.vorlance.x", false);
    const std::string text = "a\r\r\nb";
    const std::vector<uint8_t> valid = json::to_msgpack(json{{"t", text}});
    h.write(valid);
    EXPECT_EQ(holder.get_value("t").value(), text);
    EXPECT_FALSE(holder.validate());
    EXPECT_EQ(vorlance::testing::read_bytes(h.document), valid);

    // {"t": "x\r\n"} ends in A3 78 0D 0A; a text-mode write makes that
    // A3 78 0D 0D 0A, which no longer decodes (a second write adds one more 0D).
    for (std::size_t extra : {1u, 2u}) {
        std::vector<uint8_t> damaged = {0x81, 0xa1, 't', 0xa3, 'x', 0x0d};
        damaged.insert(damaged.end(), extra, 0x0d);
        damaged.push_back(0x0a);
        h.write(damaged);
        EXPECT_EQ(holder.get_value("t").value(), "x\r\n") << extra;
        EXPECT_EQ(vorlance::testing::read_bytes(h.document), json::to_msgpack(json{{"t", "x\r\n"}})) << "saved";
    }

    // A lone 0A is not touched; a document that does not decode either way
    // is an error.
    const std::vector<uint8_t> lone = json::to_msgpack(json{{"t", "x\n"}});
    h.write(lone);
    EXPECT_EQ(holder.get_value("t").value(), "x\n");
    h.write({0x81, 0xa1, 't', 0xa5, 'x', 0x0d, 0x0d, 0x0a});
    EXPECT_EQ(holder.get_value("t").error().code(), 604);
}

// Hostile documents: nested far deeper than any preference document, and a
// run of a million 0D bytes before a 0A (the repair is a single pass). Each
// gives a clean error or the repaired value at once; the deep one is left
// as it was.
TEST(UserHolder, HostileDocumentsFailCleanly) {
    Holder h;
    winos::UserHolder holder("com.vorlance.x", false);
    std::vector<uint8_t> deep(100000, 0x91);
    deep.push_back(0x01);
    h.write(deep);
    EXPECT_EQ(holder.get_value("t").error().code(), 604);
    EXPECT_EQ(holder.set_value(1, "t").code(), 604);
    EXPECT_EQ(vorlance::testing::read_bytes(h.document), deep);

    std::vector<uint8_t> long_run = {0x81, 0xa1, 't', 0xa3, 'x'};
    long_run.insert(long_run.end(), 1000000, 0x0d);
    long_run.push_back(0x0a);
    h.write(long_run);
    EXPECT_EQ(holder.get_value("t").value(), "x\r\n");
}

TEST(UserHolder, ReadOnlyWritesNothing) {
    Holder h;
    winos::UserHolder holder("com.vorlance.x", true);
    const Error refused = holder.set_value(1, "k");
    EXPECT_EQ(refused.code(), 604);
    EXPECT_EQ(refused.message(), "Preference db is read only");
    EXPECT_FALSE(fs::exists(h.document));

    // A damaged document is read repaired but not saved.
    const std::vector<uint8_t> damaged = {0x81, 0xa1, 't', 0xa3, 'x', 0x0d, 0x0d, 0x0a};
    h.write(damaged);
    EXPECT_EQ(holder.get_value("t").value(), "x\r\n");
    EXPECT_EQ(vorlance::testing::read_bytes(h.document), damaged);

    // Read-only never makes the folder.
    fs::remove_all(h.container);
    const auto missing = holder.get_value("t");
    ASSERT_FALSE(missing);
    EXPECT_EQ(missing.error().code(), 605);
    EXPECT_EQ(missing.error().message(), "Vorlance error: dir " + h.container.string() + " could not be created");
}

// Two processes set keys of their own at the same time; every key survives.
TEST(UserHolder, TwoProcessesWritingLoseNoKey) {
    Holder h;
    { winos::UserHolder made("com.vorlance.x", false); }
    constexpr int writes = 40;
    pid_t children[2];
    for (int c = 0; c < 2; ++c) {
        children[c] = ::fork();
        ASSERT_GE(children[c], 0);
        if (children[c] == 0) {
            winos::UserHolder holder("com.vorlance.x", false);
            int failures = 0;
            for (int i = 0; i < writes; ++i) {
                if (holder.set_value(i, std::string(1, char('a' + c)) + std::to_string(i))) ++failures;
            }
            ::_exit(failures);
        }
    }
    for (pid_t child : children) {
        int status = 0;
        ASSERT_EQ(::waitpid(child, &status, 0), child);
        EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
    }
    const json document = json::from_msgpack(vorlance::testing::read_bytes(h.document));
    EXPECT_EQ(document.size(), 2u * writes);
    for (int i = 0; i < writes; ++i) {
        EXPECT_EQ(document.value("a" + std::to_string(i), -1), i);
        EXPECT_EQ(document.value("b" + std::to_string(i), -1), i);
    }
    // No temporary file is left behind.
    for (const auto& entry : fs::directory_iterator(h.container))
        EXPECT_EQ(entry.path().filename(), "preferences.json");
}

// Programs killed while they save the document (a host that crashes, a
// Sondrel ended from the task manager) leave their temporaries beside it; the
// document itself stays whole, and the next save removes them all.
TEST(UserHolder, TheNextSaveRemovesWhatKilledWritersLeft) {
    Holder h;
    winos::UserHolder holder("com.vorlance.x", false);
    ASSERT_FALSE(holder.set_value("dark", "theme"));
    const std::string large(200 * 1024, 'v');
    // However many are killed, one temporary at most is left: each write
    // removes what the one before left.
    for (int kill = 0; kill < 3; ++kill) {
        const auto killed = vorlance::testing::killed_when_writing_beyond(64 * 1024, [&] {
            winos::UserHolder writer("com.vorlance.x", false);
            return writer.set_value(large, "notes").message();
        });
        ASSERT_EQ(killed.exit_code, 128 + SIGKILL) << killed.text;
        std::size_t temporaries = 0;
        for (const auto& entry : fs::directory_iterator(h.container))
            if (entry.path().filename() != "preferences.json") ++temporaries;
        EXPECT_EQ(temporaries, 1u) << "after kill " << kill;
        EXPECT_EQ(holder.get_value("theme").value(), "dark");
        EXPECT_TRUE(holder.get_value("notes")->is_null());
    }

    ASSERT_FALSE(holder.set_value(1, "count"));
    std::vector<std::string> names;
    for (const auto& entry : fs::directory_iterator(h.container)) names.push_back(entry.path().filename().string());
    EXPECT_EQ(names, std::vector<std::string>{"preferences.json"});
    EXPECT_EQ(holder.get_value("theme").value(), "dark");
}

// Render and worker threads of one process share the container: holders of
// their own on four threads set keys of their own while another thread reads;
// every read succeeds and every key survives.
TEST(UserHolder, ThreadsWritingLoseNoKey) {
    Holder h;
    constexpr int writers = 4;
    constexpr int writes = 25;
    UserHolder shared("com.vorlance.x", 0);
    std::atomic<int> failures{0};
    std::atomic<bool> done{false};
    std::thread reader([&] {
        while (!done) {
            const auto read = shared.get_value("a0");
            if (!read || !(read->is_null() || *read == 0)) ++failures;
        }
    });
    std::vector<std::thread> threads;
    for (int t = 0; t < writers; ++t) {
        threads.emplace_back([&, t] {
            winos::UserHolder own("com.vorlance.x", false);
            for (int i = 0; i < writes; ++i) {
                // Half the writes go through the holder the threads share.
                const std::string key = std::string(1, char('a' + t)) + std::to_string(i);
                const Error written = (i % 2) ? shared.set_value(i, key) : own.set_value(i, key);
                if (written) ++failures;
            }
        });
    }
    for (auto& thread : threads) thread.join();
    done = true;
    reader.join();
    EXPECT_EQ(failures, 0);
    const json document = json::from_msgpack(vorlance::testing::read_bytes(h.document));
    EXPECT_EQ(document.size(), std::size_t{writers * writes});
    for (int t = 0; t < writers; ++t)
        for (int i = 0; i < writes; ++i)
            EXPECT_EQ(document.value(std::string(1, char('a' + t)) + std::to_string(i), -1), i);
}

}  // namespace
}  // namespace vorlance::platform
