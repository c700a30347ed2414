// Installations killed at every point of their work, in child processes of
// their own: whatever a killed one leaves, the next installation ends with
// one whole set of profiles in the container and nothing of the killed one's
// folders, and it never touches another program's files or the folders of an
// installation that is still at work.

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <csignal>
#include <cstring>
#include <filesystem>
#include <future>
#include <map>
#include <string>
#include <vector>

#include "BundleTestSupport.h"
#include "vorlance/platform/services/BundleFiles.h"
#include "vorlance/platform/services/ProfileBundle.h"

namespace vorlance::common::profile {
namespace {

// The file-system calls of this program on paths below `watched` are
// numbered; the process sends itself `halt_signal` just before call number
// `halt_at`, or before the rename onto `halt_before_rename_to`. Only the
// child processes of these tests set them.
std::string watched;
long halt_at = 0;
std::string halt_before_rename_to;
int halt_signal = SIGKILL;
long calls = 0;

bool is_watched(const char* path) {
    return !watched.empty() && path && std::strncmp(path, watched.c_str(), watched.size()) == 0;
}

void count_call(const char* path, const char* other = nullptr) {
    if (!is_watched(path) && !is_watched(other)) return;
    ++calls;
    if (calls == halt_at || (other && !halt_before_rename_to.empty() && halt_before_rename_to == other)) {
        ::kill(::getpid(), halt_signal);
    }
}

}  // namespace
}  // namespace vorlance::common::profile

extern "C" int rename(const char* from, const char* to) noexcept {
    vorlance::common::profile::count_call(from, to);
    return ::renameat(AT_FDCWD, from, AT_FDCWD, to);
}
extern "C" int unlink(const char* path) noexcept {
    vorlance::common::profile::count_call(path);
    return ::unlinkat(AT_FDCWD, path, 0);
}
extern "C" int mkdir(const char* path, mode_t mode) noexcept {
    vorlance::common::profile::count_call(path);
    return ::mkdirat(AT_FDCWD, path, mode);
}
extern "C" int rmdir(const char* path) noexcept {
    vorlance::common::profile::count_call(path);
    return ::unlinkat(AT_FDCWD, path, AT_REMOVEDIR);
}

namespace vorlance::common::profile {
namespace {

namespace fs = std::filesystem;
using snapshot_t = std::map<std::string, std::string>;
using testing::read_text;
using testing::text_entry;
using testing::tree_snapshot;
using testing::write_text;

// The files of a tree by relative path; "<folder>" makes an empty folder.
void write_tree(const fs::path& root, const snapshot_t& files) {
    fs::create_directories(root);
    for (const auto& [path, content] : files) {
        if (content == "<folder>") {
            fs::create_directories(root / path);
        } else {
            write_text(root / path, content);
        }
    }
}

std::vector<std::string> names_in(const fs::path& folder) {
    std::vector<std::string> names;
    std::error_code ec;
    for (const auto& entry : fs::directory_iterator(folder, ec)) names.push_back(entry.path().filename().string());
    std::sort(names.begin(), names.end());
    return names;
}

// "resolved", or what the installation failed with.
std::string outcome_of(const promise::Promise<void>& settled) {
    std::string text = "still pending";
    settled.then([&] { text = "resolved"; }).fail([&](const std::exception_ptr& e) {
        text = promise::rejection_error(e).message();
    });
    return text;
}

std::string install(const fs::path& archive, const fs::path& container,
                    const ProfilesBundle::tree_check_t& check = {}) {
    return outcome_of(ProfilesBundle::extract(archive.string(), container.string(), {}, check));
}

// Runs the installation in a child process whose calls in `container` are
// counted from its start (see count_call) and halted at `point` (0: never).
template <class Call>
vorlance::testing::child_outcome_t run_counted(const fs::path& container, long point, Call call) {
    return vorlance::testing::run_in_child([&] {
        watched = container.string() + "/";
        calls = 0;
        halt_at = point;
        return call();
    });
}

// The check of a next installation that installs nothing: only what it
// mends before its own bundle is looked at shows.
Error refuse_every_bundle(const std::string&) {
    return Error(400, "the test installs nothing");
}

class KilledInstallationTest : public ::testing::Test {
protected:
    fs::path base = vorlance::testing::fresh_test_dir();
    vorlance::testing::ScopedEnv tmpdir{"TMPDIR", (base / "tmp").string()};
    fs::path own_temporary = base / "tmp" / ("vorlance-" + std::to_string(::geteuid()));
    fs::path container = base / "container";

    void SetUp() override { fs::create_directories(base / "tmp"); }

    fs::path bundle(const std::string& name, const snapshot_t& tree) {
        nlohmann::json entries = nlohmann::json::array({testing::folder_entry("LUTs/")});
        for (const auto& [path, content] : tree) {
            if (content == "<folder>") {
                entries.push_back(testing::folder_entry("LUTs/" + path + "/"));
            } else {
                entries.push_back(text_entry("LUTs/" + path, content));
            }
        }
        const fs::path path = base / (name + ".zip");
        EXPECT_TRUE(testing::make_bundle(path, entries));
        return path;
    }

    // The container's profile tree set to `tree`, and nothing else in it.
    void reset_container(const snapshot_t& tree) {
        fs::remove_all(container);
        write_tree(container / "LUTs", tree);
    }
};

// The old set: three films and a print medium. The bundle replaces two films,
// adds one, adds a folder with a profile and a print medium beside the old one.
const snapshot_t old_set = {{"film", "<folder>"},     {"film/a.mlut", "old a"}, {"film/b.mlut", "old b"},
                            {"film/c.mlut", "old c"}, {"print", "<folder>"},    {"print/q.mlut", "old q"}};
const snapshot_t bundle_tree = {{"film", "<folder>"},     {"film/a.mlut", "new a"}, {"film/b.mlut", "new b"},
                                {"film/d.mlut", "new d"}, {"new", "<folder>"},      {"new/x.mlut", "new x"},
                                {"print", "<folder>"},    {"print/p.mlut", "new p"}};

snapshot_t in_container(const snapshot_t& tree) {
    snapshot_t files{{"LUTs", "<folder>"}};
    for (const auto& [path, content] : tree) files["LUTs/" + path] = content;
    return files;
}

snapshot_t applied(snapshot_t set, const snapshot_t& tree = bundle_tree) {
    for (const auto& [path, content] : tree) set[path] = content;
    return set;
}

snapshot_t profile_tree_of(const snapshot_t& container) {
    snapshot_t tree;
    for (const auto& [path, content] : container) {
        if (path.rfind("LUTs", 0) == 0) tree[path] = content;
    }
    return tree;
}

// A child is killed before each call it makes in the container, one point
// after another: in its copy into the staging folder, at each rename of its
// swap, in the undo of a swap that fails, after the swap. Then the next
// installation runs (one whose own bundle is refused, so that only what it
// mends shows): the container holds the old set or the bundle's set whole,
// and no staging, replaced or unpacking folder is left.
TEST_F(KilledInstallationTest, TheNextInstallationEndsWithOneWholeSet) {
    snapshot_t blocked = old_set;
    blocked["print/p.mlut"] = "<folder>";  // the bundle's last file meets a folder of the user's
    blocked["print/p.mlut/kept.txt"] = "the user's";
    const struct {
        const char* name;
        snapshot_t before;
        std::vector<snapshot_t> whole;  // the sets the next installation may end with
        std::string outcome;            // of an installation that is not killed
    } cases[] = {
        {"a swap that completes", old_set, {in_container(old_set), in_container(applied(old_set))}, "resolved"},
        {"a swap that fails at its last file and is undone",
         blocked,
         {in_container(blocked)},
         "Can't copy directory: "},
    };
    const fs::path archive = bundle("bundle", bundle_tree);
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // The calls of an installation that runs to its end.
        reset_container(c.before);
        const auto counted = run_counted(container, 0, [&] {
            const std::string outcome = install(archive, container);
            return outcome + "|" + std::to_string(calls);
        });
        ASSERT_EQ(counted.exit_code, 0) << counted.text;
        const auto bar = counted.text.rfind('|');
        ASSERT_NE(bar, std::string::npos);
        EXPECT_EQ(counted.text.rfind(c.outcome, 0), 0u) << counted.text;
        const long total = std::stol(counted.text.substr(bar + 1));
        ASSERT_GT(total, 10) << "the installation makes calls in the container";

        auto is_whole = [&](const snapshot_t& tree) {
            return std::find(c.whole.begin(), c.whole.end(), tree) != c.whole.end();
        };
        int half_swapped = 0;
        int undo_cut_short = 0;
        for (long point = 1; point <= total; ++point) {
            // The next installation is killed too, before each of its own
            // calls in turn, until one runs to its end: a mending cut short
            // is finished by the one after it.
            for (long second = 0;; ++second) {
                SCOPED_TRACE("killed before call " + std::to_string(point) + " of " + std::to_string(total) +
                             ", the next one before its call " + std::to_string(second));
                reset_container(c.before);
                const auto killed = run_counted(container, point, [&] { return install(archive, container); });
                ASSERT_EQ(killed.exit_code, 128 + SIGKILL) << killed.text;
                if (second == 0 && !is_whole(profile_tree_of(tree_snapshot(container)))) ++half_swapped;
                bool ended = false;
                if (second > 0) {
                    const auto next = run_counted(container, second,
                                                  [&] { return install(archive, container, refuse_every_bundle); });
                    ended = next.exit_code == 0;
                    if (!ended) {
                        ASSERT_EQ(next.exit_code, 128 + SIGKILL) << next.text;
                        if (!is_whole(profile_tree_of(tree_snapshot(container)))) ++undo_cut_short;
                    }
                }

                EXPECT_EQ(install(archive, container, refuse_every_bundle), "the test installs nothing");
                const snapshot_t mended = tree_snapshot(container);
                EXPECT_TRUE(is_whole(mended)) << ::testing::PrintToString(mended);
                EXPECT_EQ(names_in(container), std::vector<std::string>{"LUTs"});
                EXPECT_EQ(names_in(own_temporary), std::vector<std::string>{});
                if (::testing::Test::HasFailure()) return;
                if (ended) break;
            }
        }
        // The kills did land in the swap, where the old set and the new one
        // stood mixed, and in the middle of undoing it.
        EXPECT_GT(half_swapped, 0);
        EXPECT_GT(undo_cut_short, 0);
    }
    // And after all of that, the bundle installs.
    reset_container(old_set);
    EXPECT_EQ(install(archive, container), "resolved");
    EXPECT_EQ(tree_snapshot(container), in_container(applied(old_set)));
}

// Killed while it unpacks the bundle (a write beyond the file-size limit ends
// the child): the unpacking folder in the temporary folder, with its half
// written file, is removed by the next installation, which then installs.
TEST_F(KilledInstallationTest, AnInstallationKilledWhileItUnpacksLeavesNothingForLong) {
    std::string large;
    for (int i = 0; large.size() < 256 * 1024; ++i) large += std::to_string(i * 7919 % 10007) + ",";
    snapshot_t big = bundle_tree;
    big["film/a.mlut"] = large;
    const fs::path archive = bundle("big", big);
    reset_container(old_set);
    const auto killed =
        vorlance::testing::killed_when_writing_beyond(64 * 1024, [&] { return install(archive, container); });
    ASSERT_EQ(killed.exit_code, 128 + SIGKILL) << killed.text;
    ASSERT_EQ(names_in(own_temporary).size(), 1u) << "the unpacking folder it left";
    EXPECT_EQ(tree_snapshot(container), in_container(old_set));

    EXPECT_EQ(install(archive, container), "resolved");
    EXPECT_EQ(tree_snapshot(container), in_container(applied(old_set, big)));
    EXPECT_EQ(names_in(own_temporary), std::vector<std::string>{});
}

// A swap killed half-way whose old file cannot go back (a folder of the
// user's stands at its path now): the next installation installs nothing and
// says why, and the old file stays where the killed one had put it; once the
// path is free, the next one puts it back and installs.
TEST_F(KilledInstallationTest, AnOldProfileThatCannotBePutBackStopsTheInstallation) {
    const fs::path archive = bundle("bundle", bundle_tree);
    reset_container(old_set);
    const auto killed = vorlance::testing::run_in_child([&] {
        watched = container.string() + "/";
        halt_before_rename_to = (container / "LUTs" / "film" / "b.mlut").string();
        return install(archive, container);
    });
    ASSERT_EQ(killed.exit_code, 128 + SIGKILL) << killed.text;
    const fs::path b = container / "LUTs" / "film" / "b.mlut";
    ASSERT_FALSE(fs::exists(b)) << "set aside, the new one not yet in place";
    write_tree(b, {{"mine.txt", "the user's"}});

    const std::string refused = install(archive, container);
    EXPECT_EQ(refused.rfind("An earlier installation left " + container.string() + "/.vorlance-replaced-", 0), 0u)
        << refused;
    EXPECT_NE(refused.find(", and the profiles it had replaced could not all be put back"), std::string::npos);
    std::vector<std::string> kept;
    for (const auto& [path, content] : tree_snapshot(container)) {
        if (content == "old b") kept.push_back(path);
    }
    ASSERT_EQ(kept.size(), 1u);
    EXPECT_EQ(kept[0].rfind(".vorlance-replaced-", 0), 0u) << kept[0];
    EXPECT_EQ(read_text(container / "LUTs" / "film" / "a.mlut"), "old a") << "what could go back went back";

    fs::remove_all(b);
    EXPECT_EQ(install(archive, container, refuse_every_bundle), "the test installs nothing");
    EXPECT_EQ(tree_snapshot(container), in_container(old_set));
    EXPECT_EQ(install(archive, container), "resolved");
    EXPECT_EQ(tree_snapshot(container), in_container(applied(old_set)));
}

// A name of an installation's own form: ".vorlance-<role>-" and 32 digits.
std::string own_name(const std::string& role, char digit) {
    return ".vorlance-" + role + "-" + std::string(32, digit);
}

// What the user keeps beside the profile tree and in the temporary folder is
// the user's, whatever its name: a backup of a staging or replaced folder,
// a "tmp" folder, a copy of the downloaded bundle. Only folders and files of
// exactly the installation's own form, made by this user, that no live
// installation holds, are taken for what a killed one left; nothing is
// followed through a link.
TEST_F(KilledInstallationTest, OnlyItsOwnLeftoversAreRemoved) {
    const fs::path archive = bundle("bundle", bundle_tree);
    reset_container(old_set);
    const fs::path outside = base / "outside";
    write_tree(outside, {{"0", "theirs"}, {"kept.txt", "theirs"}});
    // A journal of the form a replaced folder holds, that would put "0" back
    // over film/a.mlut if it were followed through the link.
    const std::string planted_journal("R\x0b\0\0\0film/a.mlut", 16);
    write_text(outside / "journal", planted_journal);

    const std::vector<std::string> kept_in_container = {
        ".bundle-staging-backup",   // the user's, of the name older versions gave their folders
        ".bundle-replaced-backup",  // the same, without a journal
        ".bundle-staging-AbC123",
        own_name("staging", 'a').substr(1),           // no dot
        own_name("staging", 'a').substr(0, 40),       // short of the digits
        own_name("staging", 'A'),                     // not of the digits' alphabet
        own_name("unpacking", 'a'),                   // a role that lives elsewhere
        ".vorlance-staging-" + std::string(33, 'a'),  // one digit more
    };
    for (const auto& name : kept_in_container) write_tree(container / name, {{"notes.txt", "the user's"}});
    write_text(container / own_name("staging", 'b'), "a file of that name");
    fs::create_directory_symlink(outside, container / own_name("replaced", 'c'));
    std::vector<std::string> expected_container = kept_in_container;
    expected_container.insert(expected_container.end(), {"LUTs", own_name("staging", 'b'), own_name("replaced", 'c')});
    // What killed installations left: a staging folder with the start of its
    // copy, a replaced folder whose swap had not begun.
    write_tree(container / own_name("staging", 'd'), {{"film/a.mlut", "half copied"}});
    write_tree(container / own_name("replaced", 'e'), {{"0", "set aside"}});

    fs::create_directories(own_temporary);
    fs::permissions(own_temporary, fs::perms::owner_all);
    const std::vector<std::string> kept_in_temporary = {"tmpmydata", "tmpAbC123", own_name("staging", 'a')};
    for (const auto& name : kept_in_temporary) write_tree(own_temporary / name, {{"kept.txt", "theirs"}});
    const std::vector<std::string> files_in_temporary = {
        bundle_file_name,
        std::string(bundle_file_name) + ".backup.part",  // the user's copy of a download
        own_name("unpacking", 'b'),                      // a file, not a folder
        own_name("download", 'b').substr(0, 50),
    };
    for (const auto& name : files_in_temporary) write_text(own_temporary / name, "the user's");
    fs::create_directory_symlink(outside, own_temporary / own_name("unpacking", 'c'));
    write_tree(own_temporary / own_name("unpacking", 'd'), {{"LUTs/film/a.mlut", "half unpacked"}});
    // An installation at work on another container: it holds its folder.
    const std::string held_name = own_name("unpacking", 'e');
    write_tree(own_temporary / held_name, {{"LUTs/film/a.mlut", "being unpacked"}});
    const int held = ::open((own_temporary / held_name).c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    ASSERT_GE(held, 0);
    ASSERT_EQ(::flock(held, LOCK_EX), 0);
    std::vector<std::string> expected_temporary = kept_in_temporary;
    expected_temporary.insert(expected_temporary.end(), files_in_temporary.begin(), files_in_temporary.end());
    expected_temporary.insert(expected_temporary.end(), {own_name("unpacking", 'c'), held_name});
    // Folders of another user (only root can give a folder away).
    if (::geteuid() == 0) {
        const std::string theirs = own_name("replaced", 'f');
        write_tree(container / theirs, {{"0", "theirs"}});
        fs::copy_file(outside / "journal", container / theirs / "journal");
        write_tree(own_temporary / own_name("unpacking", 'f'), {{"kept.txt", "theirs"}});
        for (const fs::path& path : {container / theirs, own_temporary / own_name("unpacking", 'f')}) {
            ASSERT_EQ(::chown(path.c_str(), 4242, 4242), 0);
        }
        expected_container.push_back(theirs);
        expected_temporary.push_back(own_name("unpacking", 'f'));
    }
    std::sort(expected_container.begin(), expected_container.end());
    std::sort(expected_temporary.begin(), expected_temporary.end());

    EXPECT_EQ(install(archive, container), "resolved");
    EXPECT_EQ(names_in(container), expected_container);
    EXPECT_EQ(names_in(own_temporary), expected_temporary);
    if (::geteuid() == 0) {
        EXPECT_EQ(tree_snapshot(container / own_name("replaced", 'f')),
                  (snapshot_t{{"0", "theirs"}, {"journal", planted_journal}}));
    }
    EXPECT_EQ(read_text(container / "LUTs" / "film" / "a.mlut"), "new a");
    EXPECT_EQ(tree_snapshot(outside),
              (snapshot_t{{"0", "theirs"}, {"journal", planted_journal}, {"kept.txt", "theirs"}}));
    for (const auto& name : kept_in_container) {
        EXPECT_EQ(read_text(container / name / "notes.txt"), "the user's") << name;
    }
    for (const auto& name : files_in_temporary) {
        if (name != bundle_file_name) {
            EXPECT_EQ(read_text(own_temporary / name), "the user's") << name;
        }
    }

    // Once that installation is gone, its folder is abandoned too.
    ::close(held);
    EXPECT_EQ(install(archive, container), "resolved");
    EXPECT_FALSE(fs::exists(own_temporary / held_name));
}

// An older version, killed in the middle of its swap, left its replaced
// folder under the name it gave them (".bundle-replaced-" and six letters or
// digits) with the journal of its steps. The next installation undoes that
// swap as it undoes its own: the old set is whole again and the folder is
// gone, while a folder of the same name form that holds no journal of a
// swap (the user's) stays as it is.
TEST_F(KilledInstallationTest, TheSwapOfAnOlderVersionIsUndone) {
    auto record = [](char step, const std::string& path) {
        std::string bytes(1, step);
        for (int i = 0; i < 4; ++i) bytes.push_back(static_cast<char>((path.size() >> (8 * i)) & 0xff));
        return bytes + path;
    };
    // Its steps: film/a.mlut set aside as "0" and the new one put in its
    // place, then the new film/d.mlut added, then killed.
    snapshot_t half = old_set;
    half["film/a.mlut"] = "new a";
    half["film/d.mlut"] = "new d";
    reset_container(half);
    write_tree(container / ".bundle-replaced-Xy12Zq", {{"0", "old a"}});
    write_text(container / ".bundle-replaced-Xy12Zq" / "journal",
               record('R', "film/a.mlut") + record('A', "film/d.mlut"));
    write_tree(container / ".bundle-replaced-backup", {{"notes.txt", "the user's"}, {"journal", "my journal"}});

    const fs::path archive = bundle("bundle", bundle_tree);
    EXPECT_EQ(install(archive, container, refuse_every_bundle), "the test installs nothing");
    snapshot_t expected = in_container(old_set);
    expected[".bundle-replaced-backup"] = "<folder>";
    expected[".bundle-replaced-backup/journal"] = "my journal";
    expected[".bundle-replaced-backup/notes.txt"] = "the user's";
    EXPECT_EQ(tree_snapshot(container), expected);
}

// A child stopped in the middle of its swap is an installation at work: a
// second installation into the same container waits for it (and so takes
// none of its folders for leftovers); one into another container goes on
// and leaves the stopped one's unpacking folder alone. Once the child goes
// on, both installations end with their sets in place.
TEST_F(KilledInstallationTest, AnInstallationAtWorkIsWaitedForAndKeepsItsFolders) {
    const fs::path archive = bundle("bundle", bundle_tree);
    const fs::path later = bundle("later", {{"film", "<folder>"}, {"film/a.mlut", "later a"}});
    reset_container(old_set);
    const fs::path other = base / "other";
    write_tree(other / "LUTs", old_set);

    int pipe_fds[2];
    ASSERT_EQ(::pipe(pipe_fds), 0);
    const pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        ::close(pipe_fds[0]);
        watched = container.string() + "/";
        calls = 0;
        halt_signal = SIGSTOP;
        halt_before_rename_to = (container / "LUTs" / "film" / "b.mlut").string();
        const std::string text = install(archive, container);
        (void)!::write(pipe_fds[1], text.data(), text.size());
        ::_exit(0);
    }
    ::close(pipe_fds[1]);
    // Declared before the guard, so that the child is gone (and its lock
    // with it) before this waits for the second installation.
    std::future<std::string> waiting;
    struct child_guard_t {
        pid_t pid;
        ~child_guard_t() {
            if (pid > 0) {
                ::kill(pid, SIGKILL);
                ::waitpid(pid, nullptr, 0);
            }
        }
    } guard{child};
    int status = 0;
    ASSERT_EQ(::waitpid(child, &status, WUNTRACED), child);
    ASSERT_TRUE(WIFSTOPPED(status)) << "the child ended before its swap: " << status;
    const snapshot_t stopped = tree_snapshot(container);
    EXPECT_EQ(stopped.at("LUTs/film/a.mlut"), "new a");
    EXPECT_EQ(stopped.count("LUTs/film/b.mlut"), 0u) << "set aside, the new one not yet in place";
    const std::vector<std::string> unpacking = names_in(own_temporary);
    ASSERT_EQ(unpacking.size(), 1u);

    waiting = std::async(std::launch::async, [&] { return install(later, container); });
    EXPECT_EQ(waiting.wait_for(std::chrono::milliseconds(500)), std::future_status::timeout)
        << "it did not wait: " << (waiting.valid() ? waiting.get() : std::string());
    EXPECT_EQ(install(later, other), "resolved");
    EXPECT_EQ(read_text(other / "LUTs" / "film" / "a.mlut"), "later a");
    EXPECT_EQ(tree_snapshot(container), stopped);
    EXPECT_TRUE(fs::exists(own_temporary / unpacking[0]));

    ASSERT_EQ(::kill(child, SIGCONT), 0);
    std::string text;
    char buffer[4096];
    for (ssize_t n; (n = ::read(pipe_fds[0], buffer, sizeof buffer)) > 0;) text.append(buffer, std::size_t(n));
    ::close(pipe_fds[0]);
    ASSERT_EQ(::waitpid(child, &status, 0), child);
    guard.pid = 0;
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
    EXPECT_EQ(text, "resolved");
    if (waiting.valid()) {
        EXPECT_EQ(waiting.get(), "resolved");
    }

    snapshot_t both = applied(old_set);
    both["film/a.mlut"] = "later a";
    EXPECT_EQ(tree_snapshot(container), in_container(both));
    EXPECT_EQ(names_in(own_temporary), std::vector<std::string>{});
}

}  // namespace
}  // namespace vorlance::common::profile
