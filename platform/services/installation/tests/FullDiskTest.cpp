// The writers of a bundle installation on a full disk: each runs in a child
// process whose files may hold only a few kilobytes, and must leave every
// installed file as it was, nothing new under any name, and an error for its
// caller. And a writer killed half-way leaves nothing that outlives the next
// write.

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/file.h>
#include <unistd.h>

#include <algorithm>
#include <csignal>

#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "BundleTestSupport.h"
#include "TestPeer.h"
#include "vorlance/platform/services/BundleFiles.h"
#include "vorlance/platform/services/ProfileBundle.h"
#include "vorlance/platform/services/ProfileVerification.h"

namespace vorlance::platform::fetcher {
namespace {

namespace fs = std::filesystem;
using common::profile::bundle_file_name;
using testing::read_text;
using testing::tree_snapshot;
using testing::write_text;

// What a failed promise of the installation says; "resolved" when it did not fail.
std::string failure_of(const promise::Promise<void>& settled) {
    std::string text = "still pending";
    settled.then([&] { text = "resolved"; }).fail([&](const std::exception_ptr& e) {
        text = promise::rejection_error(e).message();
    });
    return text;
}

class FullDiskTest : public ::testing::Test {
protected:
    testing::ContainerFixture container;
    fs::path base = container.root.parent_path();
    testing::ScopedEnv tmpdir{"TMPDIR", (base / "tmp").string()};
    fs::path own = base / "tmp" / ("vorlance-" + std::to_string(::geteuid()));
    fs::path sources = base / "sources";
    std::vector<uint8_t> key = testing::generated_profile_key(base);
    std::shared_ptr<User> user;
    fs::path container_dir;

    void SetUp() override {
        fs::create_directories(base / "tmp");
        fs::create_directories(sources);
        user = container.open();
        container_dir = user->container_dir();
        ASSERT_TRUE(common::profile::private_temp_folder());
    }

    // Text of the size given, larger than any file the child may write.
    static std::string big_text(std::size_t size = 200 * 1024) {
        std::string text;
        for (std::size_t i = 0; text.size() < size; ++i) text += std::to_string(i * 7919 % 10007) + ",";
        return text;
    }

    // A film profile installed with its row and a checksum file that no longer matches it.
    fs::path install_film_with_stale_checksum() {
        auto info = testing::ContainerFixture::film_record("film-a", "/LUTs/film");
        const fs::path file = container_dir.string() + info.local_path;
        write_text(file, testing::film_profile_xmp("film-a", 1, key));
        EXPECT_FALSE(user->film_storage()->update_locked(info, false));
        write_text(file.string() + ".md5", "00000000000000000000000000000000");
        return file;
    }
};

TEST_F(FullDiskTest, NoWriterOfTheInstallationLeavesAnythingBehind) {
    const fs::path installed = container_dir / "LUTs" / "film" / "a.mlut";
    struct Case {
        const char* name;
        rlim_t file_limit;                   // bytes a file of the child may hold
        std::function<void()> arrange;       // in this process, before the snapshot
        std::function<std::string()> write;  // in the child: what reaches the caller
        std::string error;                   // a part of that text
    };
    std::string bundle_address;
    const std::vector<Case> cases = {
        {"the bundle file", 16 * 1024,
         [&] {
             write_text(own / bundle_file_name, "the previous bundle");
             const auto scenario =
                 testing::make_scenario({{"bundle", {{"text", big_text()}, {"token", "full-disk-token"}}}});
             bundle_address = platform::fetcher::bundle_address(scenario.base);
         },
         [&] {
             auto options = common::profile::bundle_transfer_options_t::from_process();
             const auto path = common::profile::download_bundle_file(bundle_address, "full-disk-token", {}, options);
             return path ? "downloaded to " + *path : path.error().message();
         },
         "Failed to write the bundle file "},
        {"the extraction", 16 * 1024,
         [&] {
             write_text(installed, "the installed profile");
             ASSERT_TRUE(testing::make_bundle(
                 sources / "big.zip",
                 nlohmann::json::array({testing::folder_entry("LUTs/"), testing::folder_entry("LUTs/film/"),
                                        testing::text_entry("LUTs/film/a.mlut", big_text())})));
         },
         [&] {
             return failure_of(
                 common::profile::ProfilesBundle::extract((sources / "big.zip").string(), container_dir.string(), {}));
         },
         "The archive entry LUTs/film/a.mlut could not be written: File too large"},
        {"the copy into the container", 16 * 1024,
         [&] {
             write_text(installed, "the installed profile");
             write_text(sources / "tree" / "film" / "a.mlut", big_text());
         },
         [&] {
             const bool copied =
                 common::profile::copy_directory((sources / "tree").string(), (container_dir / "LUTs").string());
             return std::string(copied ? "copied" : "the copy failed");
         },
         "the copy failed"},
        // A checksum is only a shortcut for the next check: its write failing
        // is logged, and the check's answer stands.
        {"the checksum file", 16, [&] { install_film_with_stale_checksum(); },
         [&] {
             auto source = make_common_profile_verification_source(profile_kind_t::film, user, key, false);
             const auto listing = source->enumerate();
             if (listing.error || listing.items.size() != 1) return std::string("no listing");
             const auto result = source->check_file(listing.items[0]);
             source->write_checksum(listing.items[0], result);
             return std::string(result.status == file_check_status_t::valid ? "valid, rewrite " : "invalid, rewrite ") +
                    (result.rewrite_checksum ? "asked" : "not asked");
         },
         "valid, rewrite asked"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        c.arrange();
        const auto container_before = tree_snapshot(container_dir);
        const auto temporary_before = tree_snapshot(base / "tmp");
        const auto outcome = testing::in_child_with_file_size_limit(c.file_limit, c.write);
        ASSERT_TRUE(outcome.ended) << "the writer hung";
        EXPECT_EQ(outcome.exit_code, 0) << outcome.text;
        EXPECT_NE(outcome.text.find(c.error), std::string::npos) << outcome.text;
        EXPECT_EQ(tree_snapshot(container_dir), container_before);
        EXPECT_EQ(tree_snapshot(base / "tmp"), temporary_before);
    }
    EXPECT_EQ(read_text(own / bundle_file_name), "the previous bundle");
    EXPECT_EQ(read_text(installed), "the installed profile");
}

// The same writers with room enough: each of them does write, so the cases
// above fail for the full disk alone.
TEST_F(FullDiskTest, WithRoomTheSameWritersSucceed) {
    install_film_with_stale_checksum();
    write_text(sources / "tree" / "film" / "a.mlut", big_text(8 * 1024));
    const auto outcome = testing::in_child_with_file_size_limit(16 * 1024, [&] {
        auto source = make_common_profile_verification_source(profile_kind_t::film, user, key, false);
        const auto listing = source->enumerate();
        if (listing.items.size() != 1) return std::string("no listing");
        source->write_checksum(listing.items[0], source->check_file(listing.items[0]));
        return std::string(
            common::profile::copy_directory((sources / "tree").string(), (container_dir / "LUTs").string())
                ? "copied"
                : "the copy failed");
    });
    ASSERT_TRUE(outcome.ended);
    EXPECT_EQ(outcome.text, "copied");
    EXPECT_EQ(read_text(container_dir / "LUTs" / "film" / "a.mlut"), big_text(8 * 1024));
    const auto listing = make_common_profile_verification_source(profile_kind_t::film, user, key, false)->enumerate();
    ASSERT_EQ(listing.items.size(), 1u);
    const std::string profile = read_text(listing.items[0].path);
    EXPECT_EQ(read_text(listing.items[0].path + ".md5"), md5_hex(profile.data(), profile.size()) + " parsed and sound");
}

// A download killed while it writes (a write beyond the file-size limit ends
// the child) leaves its download file beside the bundle; the next download
// removes it, and nothing else: not the user's own copies of a download
// (whatever their names), not a name short of the exact form or of another
// role, not a folder or a link, not another user's file, not the file of a
// download still at work.
TEST_F(FullDiskTest, TheNextDownloadRemovesWhatAKilledOneLeft) {
    const auto killed_scenario = testing::make_scenario({{"bundle", {{"size", 400000}, {"token", "kill-token"}}}});
    write_text(own / bundle_file_name, "the previous bundle");
    const auto killed = testing::killed_when_writing_beyond(64 * 1024, [&] {
        auto options = common::profile::bundle_transfer_options_t::from_process();
        const auto path =
            common::profile::download_bundle_file(bundle_address(killed_scenario.base), "kill-token", {}, options);
        return path ? "downloaded to " + *path : path.error().message();
    });
    ASSERT_EQ(killed.exit_code, 128 + SIGKILL) << killed.text;
    std::vector<std::string> left;
    for (const auto& entry : fs::directory_iterator(own)) left.push_back(entry.path().filename().string());
    std::sort(left.begin(), left.end());
    ASSERT_EQ(left.size(), 2u);
    EXPECT_TRUE(testing::is_writers_own(left[0], "download")) << left[0];
    EXPECT_EQ(fs::file_size(own / left[0]), 64u * 1024);
    EXPECT_EQ(left[1], bundle_file_name);

    auto own_form = [](char digit) { return ".vorlance-download-" + std::string(32, digit); };
    std::vector<std::string> kept = {
        std::string(bundle_file_name) + ".backup.part",  // the user's copy
        std::string(bundle_file_name) + ".AbC123.part",
        own_form('a').substr(0, 40),                    // short of the digits
        own_form('A'),                                  // not of the digits' alphabet
        ".vorlance-temporary-" + std::string(32, 'a'),  // another role
    };
    for (const auto& name : kept) write_text(own / name, "theirs");
    fs::create_directories(own / own_form('b'));
    write_text(base / "outside", "elsewhere");
    fs::create_symlink(base / "outside", own / own_form('c'));
    const fs::path working = own / own_form('d');
    write_text(working, "half");
    const int working_fd = ::open(working.c_str(), O_RDONLY | O_CLOEXEC);
    ASSERT_GE(working_fd, 0);
    ASSERT_EQ(::flock(working_fd, LOCK_EX), 0);
    kept.insert(kept.end(), {bundle_file_name, own_form('b'), own_form('c'), own_form('d')});
    // Another user's (only root can give a file away).
    if (::geteuid() == 0) {
        write_text(own / own_form('e'), "theirs");
        ASSERT_EQ(::chown((own / own_form('e')).c_str(), 4242, 4242), 0);
        kept.push_back(own_form('e'));
    }
    std::sort(kept.begin(), kept.end());

    const auto scenario = testing::make_scenario({{"bundle", {{"text", "the new bundle"}, {"token", "next-token"}}}});
    auto options = common::profile::bundle_transfer_options_t::from_process();
    const auto path = common::profile::download_bundle_file(bundle_address(scenario.base), "next-token", {}, options);
    ASSERT_TRUE(path) << path.error().message();
    EXPECT_EQ(read_text(*path), "the new bundle");
    std::vector<std::string> names;
    for (const auto& entry : fs::directory_iterator(own)) names.push_back(entry.path().filename().string());
    std::sort(names.begin(), names.end());
    EXPECT_EQ(names, kept);
    EXPECT_EQ(read_text(own / (std::string(bundle_file_name) + ".backup.part")), "theirs");
    EXPECT_EQ(read_text(base / "outside"), "elsewhere");

    // Once that download is gone, its file is abandoned too.
    ::close(working_fd);
    ASSERT_TRUE(common::profile::download_bundle_file(bundle_address(scenario.base), "next-token", {}, options));
    EXPECT_FALSE(fs::exists(working));
}

}  // namespace
}  // namespace vorlance::platform::fetcher
