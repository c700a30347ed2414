// The bundle's building blocks: its private temporary folder, its transfer
// against the HTTPS test peer, the archive reader over hostile archives, the
// folder copy and the profile folder listing.

#include "vorlance/platform/services/BundleFiles.h"

#include <gtest/gtest.h>
#include <openssl/rand.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <limits>
#include <string>
#include <vector>

#include "BundleTestSupport.h"
#include "TestPeer.h"
#include "vorlance/platform/services/ProfileBundle.h"

namespace vorlance::common::profile {
namespace {

namespace fs = std::filesystem;
using testing::make_bundle;
using testing::read_text;
using testing::ScopedEnv;
using testing::write_text;

// Turns 12 random bytes into 24 hex digits, high half first: 0xa3 adds "a" and then "3". A fresh
// value per test means that finding it in an error text can only be a leak of this token.
std::string random_token() {
    unsigned char bytes[12];
    EXPECT_EQ(RAND_bytes(bytes, sizeof(bytes)), 1);
    std::string token = "token-";
    for (unsigned char b : bytes) token += "0123456789abcdef"[b >> 4], token += "0123456789abcdef"[b & 15];
    return token;
}

// "127.0.0.1:<port>" of an address of the peer, as failures name it.
std::string host_of(const std::string& address) {
    const std::string rest = address.substr(address.find("://") + 3);
    return rest.substr(0, rest.find('/'));
}

// The download files of transfers in the folder.
std::vector<std::string> part_files(const fs::path& folder) {
    std::vector<std::string> names;
    std::error_code ec;
    // With the error code, a folder that does not exist gives an empty listing instead of an
    // exception, so callers may ask before any transfer has made the folder.
    for (const auto& entry : fs::directory_iterator(folder, ec)) {
        const std::string name = entry.path().filename().string();
        if (testing::is_writers_own(name, "download")) names.push_back(name);
    }
    return names;
}

// The members are initialised in the order they are declared: the fresh folder first, then TMPDIR
// pointing at it, then the path expected for the private folder. For effective user 1000 that path
// ends in "vorlance-1000".
class TempFolderTest : public ::testing::Test {
protected:
    fs::path dir = testing::fresh_test_dir();
    ScopedEnv tmpdir{"TMPDIR", dir.string()};
    fs::path own = dir / ("vorlance-" + std::to_string(::geteuid()));
};

TEST_F(TempFolderTest, TmpdirSetEmptyAndUnset) {
    EXPECT_EQ(temp_folder(), dir.string());
    {
        // An empty TMPDIR must count as unset. Taken literally, it would make joined paths start
        // at the root, as the last check on join_path shows.
        ScopedEnv empty{"TMPDIR", ""};
        EXPECT_EQ(temp_folder(), "/tmp");
    }
    {
        ScopedEnv unset{"TMPDIR", nullptr};
        EXPECT_EQ(temp_folder(), "/tmp");
    }
    // join_path puts one slash between its parts without looking at them, so a trailing slash is
    // doubled, which POSIX paths tolerate, and an empty folder yields an absolute path.
    EXPECT_EQ(join_path("a/", "b"), "a//b");
    EXPECT_EQ(join_path("", "b"), "/b");
}

TEST_F(TempFolderTest, PrivateFolderIsMadeOwnerOnlyAndRefusedWhenNotOurs) {
    auto folder = private_temp_folder();
    ASSERT_TRUE(folder) << folder.error().message();
    EXPECT_EQ(*folder, own.string());
    // The mask keeps the nine permission bits and drops set-id and sticky bits, so the comparison
    // is with exactly 0700.
    EXPECT_EQ(fs::status(own).permissions() & fs::perms::all, fs::perms::owner_all);

    // Opens the existing folder to 0777. The next call must tighten it again rather than refuse it
    // or accept it as it is.
    fs::permissions(own, fs::perms::all);
    ASSERT_TRUE(private_temp_folder());
    EXPECT_EQ(fs::status(own).permissions() & fs::perms::all, fs::perms::owner_all) << "an open folder is closed";

    fs::remove(own);
    fs::create_directories(dir / "elsewhere");
    // The link leads to a real folder of the same user, so a check that followed links would find
    // nothing wrong. Only looking at the link itself can refuse it.
    fs::create_directory_symlink(dir / "elsewhere", own);
    EXPECT_FALSE(private_temp_folder()) << "a link in its place is refused";
    fs::remove(own);

    write_text(own, "a file");
    EXPECT_FALSE(private_temp_folder());
    fs::remove(own);

    fs::create_directory(own);
    // Giving the folder to another user normally needs root. For an ordinary user chown fails and
    // this part is passed over without a failure.
    if (::chown(own.c_str(), 65534, 65534) == 0) {
        const auto refused = private_temp_folder();
        ASSERT_FALSE(refused);
        EXPECT_NE(refused.error().message().find("another user"), std::string::npos);
    }
}

// The bundle transfer against the peer's bundle endpoint.
class BundleTransferTest : public ::testing::Test {
protected:
    fs::path dir = testing::fresh_test_dir();
    ScopedEnv tmpdir{"TMPDIR", dir.string()};
    fs::path own = dir / ("vorlance-" + std::to_string(::geteuid()));
    std::string token = random_token();
    fs::path archive = dir / "bundle.zip";
    // Starts from the options the process would use and shortens only the low-speed period, so
    // that the stalling servers below are given up after two seconds. Tests may change the member
    // before they call download.
    bundle_transfer_options_t options = [] {
        auto options = bundle_transfer_options_t::from_process();
        options.low_speed_seconds = 2;
        return options;
    }();

    void SetUp() override {
        ASSERT_TRUE(make_bundle(archive, nlohmann::json::array({testing::folder_entry("LUTs/"),
                                                                testing::text_entry("LUTs/a.txt", big_text())})));
    }

    // Writes i * 7919 % 10007 for each i: 0, 7919, 5831 and so on. As 10007 is prime, the numbers
    // repeat only after 10007 entries, or 48932 bytes with the commas. That is more than deflate's
    // 32 KiB window, so the second round cannot be packed as a copy of the first and the archive
    // stays large enough to arrive in pieces.
    static std::string big_text() {
        std::string text;
        for (int i = 0; i < 20000; ++i) text += std::to_string(i * 7919 % 10007) + ",";
        return text;
    }

    // Fills in what a test leaves out: the archive as the body, unless the test describes another
    // one, and this test's token as the one the peer expects. Passing {} gives a JSON null, for
    // which contains answers false and which the first assignment turns into an object.
    testing::Scenario scenario(nlohmann::json bundle) {
        if (!bundle.contains("path") && !bundle.contains("text") && !bundle.contains("size")) {
            bundle["path"] = archive.string();
        }
        if (!bundle.contains("token")) bundle["token"] = token;
        return testing::make_scenario({{"bundle", bundle}});
    }

    // Without a vector the progress callback stays empty, so the download also has to cope with
    // having nobody to report to.
    Result<std::string> download(const testing::Scenario& scenario, std::vector<float>* percents = nullptr) {
        bundle_progress_t progress;
        if (percents) progress = [percents](float p) { percents->push_back(p); };
        return download_bundle_file(platform::fetcher::bundle_address(scenario.base), token, progress, options);
    }
};

TEST_F(BundleTransferTest, CompleteBundleArrivesWithProgressAndTheToken) {
    const auto s = scenario({});
    std::vector<float> percents;
    const auto path = download(s, &percents);
    ASSERT_TRUE(path) << path.error().message();
    EXPECT_EQ(*path, (own / bundle_file_name).string());
    EXPECT_EQ(read_text(*path), read_text(archive));
    // The download goes to a file of its own first. After success none may be left beside the
    // bundle.
    EXPECT_TRUE(part_files(own).empty());
    ASSERT_FALSE(percents.empty());
    EXPECT_TRUE(std::is_sorted(percents.begin(), percents.end()));
    EXPECT_FLOAT_EQ(percents.back(), 100.0f);

    const auto seen = testing::scenario_bundle_requests(s.id);
    // Exactly one request means the download did not retry, and the assertion also guards the
    // indexing below.
    ASSERT_EQ(seen.size(), 1u);
    EXPECT_TRUE(seen[0]["authorization_valid"].get<bool>());
    EXPECT_EQ(seen[0]["authorization_scheme"], "Bearer");
}

TEST_F(BundleTransferTest, BodyWithoutLengthArrivesWithoutProgress) {
    for (const char* fault : {"no-length", "slow"}) {
        const auto s = scenario({{"fault", fault}, {"chunk_delay", 0.05}});
        std::vector<float> percents;
        const auto path = download(s, &percents);
        ASSERT_TRUE(path) << fault << ": " << path.error().message();
        EXPECT_EQ(read_text(*path), read_text(archive)) << fault;
        // One comparison serves both faults: progress must be missing for "no-length" and must be
        // present for "slow", whose body also arrives in full.
        EXPECT_EQ(percents.empty(), std::string(fault) == "no-length") << fault;
    }
}

// Every refused or broken answer fails, leaves no download file, keeps the
// bundle of the last complete download, and names no token. A stalled or
// trickling server is given up once it stays below the speed limit.
TEST_F(BundleTransferTest, FailedTransfersKeepThePreviousBundle) {
    // One failing answer of the peer and the error it must lead to. The text {host} in a message
    // is replaced by the peer's address at run time, because the port is not known beforehand.
    // Only the wrong token gives code 403; the other cases share 400 and differ in their text.
    struct Case {
        const char* name;
        nlohmann::json bundle;
        int code;
        std::string message;
        long low_speed_bytes = 1;    // per second, for the two seconds the test allows
        long timeout_seconds = 600;  // for the whole transfer
    };
    // The two trickle cases use the same fault and expect the same text but trip different limits.
    // The first demands 1 << 20 bytes, or 1 MiB, per second; the second is content with one byte
    // per second but allows three seconds in all.
    const std::vector<Case> cases = {
        {"wrong token", {{"token", "another-token"}}, 403, "403 forbidden"},
        {"not found", {{"fault", "404"}}, 400, "The bundle server answered with status 404"},
        {"server error", {{"fault", "http-500"}}, 400, "The bundle server answered with status 500"},
        {"HTTP 503 page", {{"fault", "http-503"}}, 400, "The bundle server answered with status 503"},
        {"other status", {{"status", 202}}, 400, "The bundle server answered with status 202"},
        {"redirect", {{"fault", "redirect"}}, 400, "The bundle server answered with status 302"},
        {"cut body", {{"fault", "cut"}}, 400, "Network error with {host}: Transferred a partial file"},
        {"connection reset mid-body",
         {{"fault", "reset"}},
         400,
         "Network error with {host}: Failure when receiving data from the peer"},
        {"stall", {{"fault", "stall"}, {"stall", 15}}, 400, "Network error with {host}: Timeout was reached"},
        {"Content-Length beyond the body",
         {{"fault", "long-length"}},
         400,
         "Network error with {host}: Transferred a partial file"},
        {"trickle below the speed limit",
         {{"fault", "slow"}, {"chunk_delay", 0.5}},
         400,
         "Network error with {host}: Timeout was reached",
         1 << 20},
        // Fast enough for the speed limit, but longer than the whole transfer may take.
        {"trickle beyond the time limit",
         {{"fault", "slow"}, {"chunk_delay", 1.0}},
         400,
         "Network error with {host}: Timeout was reached",
         1,
         3},
    };
    // The private folder is made by the code under test, so that it has the right owner and mode
    // before a bundle is put in it.
    ASSERT_TRUE(private_temp_folder());
    write_text(own / bundle_file_name, "the previous bundle");
    for (const Case& c : cases) {
        // The options belong to the fixture and outlive each round, so both limits are set for
        // every case. Otherwise the limit of one case would carry over to the next.
        options.low_speed_bytes = c.low_speed_bytes;
        options.timeout_seconds = c.timeout_seconds;
        const auto s = scenario(c.bundle);
        const auto path = download(s);
        ASSERT_FALSE(path) << c.name;
        EXPECT_EQ(path.error().code(), c.code) << c.name;
        std::string message = c.message;
        // The 6 is the length of "{host}". Messages without it, such as those about a status, are
        // compared as they stand.
        if (const auto at = message.find("{host}"); at != std::string::npos) message.replace(at, 6, host_of(s.base));
        EXPECT_EQ(path.error().message(), message) << c.name;
        // In the wrong-token case the peer expects another token while the client still sends this
        // one, so this looks for the value that was really sent.
        EXPECT_EQ(path.error().message().find(token), std::string::npos) << c.name;
        EXPECT_TRUE(part_files(own).empty()) << c.name;
        EXPECT_EQ(read_text(own / bundle_file_name), "the previous bundle") << c.name;
        if (std::string(c.name) == "redirect") {
            EXPECT_TRUE(testing::scenario_downloads(s.id).empty()) << "the redirect is not followed";
        }
    }
}

TEST_F(BundleTransferTest, TheTokenGoesOnlyToHttps) {
    const auto s = scenario({});
    std::string plain = platform::fetcher::bundle_address(s.base);
    // Replaces the five characters of "https" with "http" and leaves host, port and path alone, so
    // the scheme is the only reason for the refusal.
    plain.replace(0, 5, "http");
    const auto path = download_bundle_file(plain, token, {}, options);
    ASSERT_FALSE(path);
    EXPECT_EQ(path.error().message(), "Network error with " + host_of(s.base) + ": Unsupported protocol");
    EXPECT_TRUE(testing::scenario_bundle_requests(s.id).empty());
}

// The certificate must name the host the bundle comes from, and the
// authorities of the settings must be there; a refused option
// (a token longer than the transfer library takes) fails the download with a
// text naming it, rather than letting it go out without the token. Neither
// reaches the bundle endpoint, and the bundle of the last download stays.
TEST_F(BundleTransferTest, RefusedTransfersSendNothing) {
    ASSERT_TRUE(private_temp_folder());
    write_text(own / bundle_file_name, "the previous bundle");
    const auto s = scenario({});
    std::string wrong_host = platform::fetcher::bundle_address(s.base);
    // Swaps only the address at the front and keeps the scenario's path. Had the request got
    // through, it would have been recorded under the same scenario and the count at the end would
    // show it.
    wrong_host.replace(0, testing::test_peer().address.size(), testing::test_peer().wrong_host_address);
    const auto refused_host = download_bundle_file(wrong_host, token, {}, options);
    ASSERT_FALSE(refused_host);
    EXPECT_EQ(refused_host.error(), Error(400, "Network error with " + host_of(wrong_host) +
                                                   ": the server's certificate is for another host than 127.0.0.1"));
    // A copy, so that the absent CA file does not also spoil the call with the oversized token
    // below.
    auto absent_ca = options;
    absent_ca.ca_file = (dir / "absent-ca.pem").string();
    const auto refused_ca = download_bundle_file(platform::fetcher::bundle_address(s.base), token, {}, absent_ca);
    ASSERT_FALSE(refused_ca);
    EXPECT_EQ(refused_ca.error(),
              Error(400, "Network error with " + host_of(s.base) + ": the CA file " + absent_ca.ca_file +
                             " named in the settings (service_ca_file) cannot be read: No such "
                             "file or directory"));

    // The token has 9 << 20, or 9437184, characters. libcurl refuses string options longer than
    // 8000000 bytes, so the failure comes from setting the option and not from the network.
    const auto refused_token =
        download_bundle_file(platform::fetcher::bundle_address(s.base), std::string(9u << 20, 't'), {}, options);
    ASSERT_FALSE(refused_token);
    EXPECT_EQ(refused_token.error(),
              Error(400,
                    "the transfer option CURLOPT_XOAUTH2_BEARER was refused: A libcurl function was given a bad "
                    "argument"));
    // All three attempts were aimed at this one scenario, so a single look at its requests covers
    // them together.
    EXPECT_TRUE(testing::scenario_bundle_requests(s.id).empty());
    EXPECT_TRUE(part_files(own).empty());
    EXPECT_EQ(read_text(own / bundle_file_name), "the previous bundle");
}

TEST_F(BundleTransferTest, AShortWriteFailsTheTransfer) {
    const auto s = scenario({{"size", 400000}});
    // The file size limit of 65536 bytes is well below the 400000 asked of the peer, so writing
    // fails in the middle of a transfer that is otherwise in order.
    const auto path = testing::with_file_size_limit(64 * 1024, [&] { return download(s); });

    ASSERT_FALSE(path);
    // Searching backwards from position 0 can only match at the very start, so this is a test for
    // a prefix. The middle of the message is left open.
    EXPECT_EQ(path.error().message().rfind("Failed to write the bundle file ", 0), 0u) << path.error().message();
    EXPECT_NE(path.error().message().find("File too large"), std::string::npos);
    EXPECT_TRUE(part_files(own).empty());
    // No earlier bundle exists in this test, so a file under the final name could only be the cut
    // one.
    EXPECT_FALSE(fs::exists(own / bundle_file_name));
}

TEST_F(BundleTransferTest, ARefusedTemporaryFolderFailsBeforeAnyRequest) {
    fs::create_directories(dir / "elsewhere");
    // The private folder's place is taken by a link to another folder. The failure must come
    // before the token is sent, and the empty target shows that nothing was written through the
    // link either.
    fs::create_directory_symlink(dir / "elsewhere", own);
    const auto s = scenario({});
    const auto path = download(s);
    ASSERT_FALSE(path);
    EXPECT_EQ(path.error().message().rfind("Failed to open file for writing: the temporary folder " + own.string(), 0),
              0u)
        << path.error().message();
    EXPECT_TRUE(testing::scenario_bundle_requests(s.id).empty());
    EXPECT_TRUE(fs::is_empty(dir / "elsewhere"));
}

TEST_F(BundleTransferTest, LinksPlantedAtTheBundleNamesAreNotFollowed) {
    const fs::path victim = dir / "victim.txt";
    write_text(victim, "precious");
    // The fixed name of the shared temporary folder, and the name in our own.
    fs::create_symlink(victim, dir / bundle_file_name);
    // The real private folder has to exist before a link can be planted inside it.
    ASSERT_TRUE(private_temp_folder());
    fs::create_symlink(victim, own / bundle_file_name);

    const auto path = download(scenario({}));
    ASSERT_TRUE(path) << path.error().message();
    EXPECT_EQ(read_text(victim), "precious");
    // The link in the shared folder is still there, which shows that the fixed name in that folder
    // is no longer touched. The one in the private folder must have given way to a regular file,
    // without its target being written.
    EXPECT_TRUE(fs::is_symlink(dir / bundle_file_name));
    EXPECT_FALSE(fs::is_symlink(own / bundle_file_name));
    EXPECT_EQ(read_text(own / bundle_file_name), read_text(archive));
}

// ---- archives ---------------------------------------------------------------

class ArchiveTest : public ::testing::Test {
protected:
    fs::path dir = testing::fresh_test_dir();
    ScopedEnv tmpdir{"TMPDIR", dir.string()};
};

TEST_F(ArchiveTest, ProgressBeforeEachEntryAndFilesWithoutTheirFolderSkipped) {
    const fs::path archive = dir / "four.zip";
    ASSERT_TRUE(make_bundle(
        archive,
        nlohmann::json::array({testing::folder_entry("LUTs/"), testing::text_entry("LUTs/a.mlut", "a"),
                               testing::text_entry("LUTs/film/b.mlut", "b"), testing::folder_entry("LUTs/print/")})));
    std::vector<float> percents;
    const fs::path out = dir / "out" / "deeper";
    // unzip_to returns an Error that is true on failure, so success is asserted with FALSE. The
    // parent "out" does not exist either, and the extraction has to create both levels.
    ASSERT_FALSE(unzip_to(archive.string(), out.string(), [&](float p) { percents.push_back(p); }));
    // With four entries each step is 25 percent, reported before the entry is handled. The skipped
    // file still counts as a step, and 100 is not reported here.
    EXPECT_EQ(percents, (std::vector<float>{0.f, 25.f, 50.f, 75.f}));
    EXPECT_EQ(read_text(out / "LUTs" / "a.mlut"), "a");
    EXPECT_FALSE(fs::exists(out / "LUTs" / "film")) << "a file whose folder has no entry is skipped";
    EXPECT_TRUE(fs::is_directory(out / "LUTs" / "print"));

    const auto refused = unzip_to((dir / "missing.zip").string(), out.string(), {});
    EXPECT_EQ(refused.message(), "Error opening archive: " + (dir / "missing.zip").string());
    // An error page saved under the bundle's name must be reported just like a missing archive.
    write_text(dir / "page.zip", "<html><body>Not Found</body></html>");
    EXPECT_EQ(unzip_to((dir / "page.zip").string(), out.string(), {}).message(),
              "Error opening archive: " + (dir / "page.zip").string());
}

TEST_F(ArchiveTest, EntryCountAndInflatedSizeAreBounded) {
    const fs::path archive = dir / "many.zip";
    nlohmann::json entries = nlohmann::json::array({testing::folder_entry("x/")});
    for (int i = 0; i < 5; ++i)
        entries.push_back(testing::text_entry("x/" + std::to_string(i), std::string(1000, 'a')));
    ASSERT_TRUE(make_bundle(archive, entries));
    // The archive has six entries, one folder and five files, and 5 * 1000 = 5000 bytes. Limits
    // that are met exactly pass; five entries or 4999 bytes are each one too few and are refused.
    EXPECT_FALSE(unzip_to(archive.string(), (dir / "all").string(), {}, {6, 5000}));
    EXPECT_TRUE(unzip_to(archive.string(), (dir / "count").string(), {}, {5, 1u << 20}));
    EXPECT_TRUE(unzip_to(archive.string(), (dir / "bytes").string(), {}, {100, 4999}));
    EXPECT_FALSE(fs::exists(dir / "bytes" / "x" / "0")) << "the bound is checked before anything is written";
}

// The sizes the entries declare are judged before anything is written: a
// sum that would wrap around past the limit (a zip64 entry declaring
// 2^64 - 9 bytes after one of 10), a bomb that declares honestly (64 MiB of
// zeros in an archive of 64 KiB), and a total beyond the space free for the
// extraction are refused, and nothing is unpacked.
TEST_F(ArchiveTest, DeclaredSizesAreJudgedBeforeAnythingIsWritten) {
    std::string text;  // digits that deflate to about a third
    for (int i = 0; text.size() < 200000; ++i) text += std::to_string(i * 7919 % 10007) + ",";
    // Cut to exactly 200000 bytes, because the messages and the free-space limits below count on
    // that number.
    text.resize(200000);
    // Makes a free-space function that ignores the folder it is asked about and reports a fixed
    // number, so the test does not depend on the disk.
    auto free_bytes = [](uint64_t bytes) { return [bytes](const std::string&) { return bytes; }; };
    struct Case {
        const char* name;
        nlohmann::json entries;
        unzip_limits_t limits;
        std::string message;  // empty: unpacked
    };
    // In the first case the declared sizes are 10 and 2^64 - 9. Added in 64 bits they give 1,
    // which would pass the limit of 1048576 if the sum were not guarded against overflow. The last
    // two cases hold the same 200000 bytes and differ only in the free space: 100000 is refused,
    // while exactly 200000 is enough.
    const std::vector<Case> cases = {
        {"a sum that wraps around",
         nlohmann::json::array({{{"name", "b.txt"}, {"text", "0123456789"}, {"zip64", true}},
                                {{"name", "a.bin"},
                                 {"zeros", 2 << 20},
                                 {"declare", std::numeric_limits<uint64_t>::max() - 8},
                                 {"zip64", true}}}),
         {100, 1 << 20},
         "The archive inflates to more than the 1048576 bytes allowed"},
        {"a bomb that declares honestly",
         nlohmann::json::array({{{"name", "bomb.mlut"}, {"zeros", 64 << 20}, {"declare", 64 << 20}}}),
         {},
         "The archive of * bytes claims to inflate to 67108864 bytes, more than 200 times its size: it is no "
         "profile bundle"},
        {"more than the free space",
         nlohmann::json::array({testing::text_entry("big.mlut", text)}),
         {100000, 1u << 30, 200, free_bytes(100000)},
         "The archive inflates to 200000 bytes, more than the 100000 bytes free for its extraction"},
        {"within every bound",
         nlohmann::json::array({testing::text_entry("big.mlut", text)}),
         {100000, 1u << 30, 200, free_bytes(200000)},
         ""},
    };
    for (const Case& c : cases) {
        const fs::path archive = dir / (std::string(c.name) + ".zip");
        ASSERT_TRUE(make_bundle(archive, c.entries)) << c.name;
        const fs::path out = dir / (std::string(c.name) + " unpacked");
        const Error error = unzip_to(archive.string(), out.string(), {}, c.limits);
        if (c.message.empty()) {
            EXPECT_FALSE(error) << c.name << ": " << error.message();
            EXPECT_EQ(read_text(out / "big.mlut"), text) << c.name;
            continue;
        }
        // The star marks the archive's own size, which depends on how it was packed. The text
        // before it must start the message and the text after it must occur somewhere in it.
        const auto star = c.message.find('*');
        EXPECT_EQ(error.code(), 400) << c.name;
        if (star == std::string::npos) {
            EXPECT_EQ(error.message(), c.message) << c.name;
        } else {
            EXPECT_EQ(error.message().rfind(c.message.substr(0, star), 0), 0u) << c.name << ": " << error.message();
            EXPECT_NE(error.message().find(c.message.substr(star + 1)), std::string::npos)
                << c.name << ": " << error.message();
        }
        // is_empty throws for a path that does not exist, so this also expects the output folder
        // to have been made for an archive that is then refused.
        EXPECT_TRUE(fs::is_empty(out)) << c.name << ": nothing is unpacked";
    }
    // The free space, as the file system tells it, takes this test's archives.
    const auto out = dir / "free space of the file system";
    // Uses the archive the last case left behind, now with default limits, so the free space is
    // not the fixed number given above.
    EXPECT_FALSE(unzip_to((dir / "within every bound.zip").string(), out.string(), {}));
    EXPECT_EQ(read_text(out / "big.mlut"), text);
}

// A name counts when it ends in "mlut" or "clut" in lower case. No dot is needed, so "bmlut" and
// plain "mlut" are listed, while "e.MLUT", "g.Clut" and "lut" are not. A folder and a link without
// a target are left out even with a fitting name.
TEST_F(ArchiveTest, ProfileFilesAreListedBySuffix) {
    const fs::path folder = dir / "film";
    for (const char* name : {"a.mlut", "bmlut", "c.clut", "d.txt", "e.MLUT", "f.mlut.md5", "mlut", "lut", "g.Clut"}) {
        write_text(folder / name, "x");
    }
    fs::create_directories(folder / "h.mlut");
    fs::create_symlink(folder / "missing-target", folder / "i.mlut");
    auto names = list_profile_files(folder.string());
    // The listing promises no order, so it is sorted before the comparison.
    std::sort(names.begin(), names.end());
    EXPECT_EQ(names, (std::vector<std::string>{"a.mlut", "bmlut", "c.clut", "mlut"}));
    EXPECT_TRUE(list_profile_files((dir / "none").string()).empty());
}

TEST_F(ArchiveTest, CopyReplacesFilesThroughARenameAndNeverFollowsLinks) {
    const fs::path source = dir / "source";
    const fs::path target = dir / "target";
    write_text(source / "film" / "a.mlut", "new a");
    write_text(source / "film" / "b.mlut", "new b");
    write_text(target / "film" / "a.mlut", "old a");
    write_text(dir / "victim", "precious");
    // Writing through this link would overwrite the victim. The copy has to put a new file in the
    // link's place instead.
    fs::create_symlink(dir / "victim", target / "film" / "b.mlut");
    write_text(target / "keep.txt", "kept");

    // Here true means success, the opposite of the Error that unzip_to returns. Files found only
    // in the target, such as keep.txt, survive, so the copy merges and does not mirror.
    EXPECT_TRUE(copy_directory(source.string(), target.string()));
    EXPECT_EQ(read_text(target / "film" / "a.mlut"), "new a");
    EXPECT_EQ(read_text(target / "film" / "b.mlut"), "new b");
    EXPECT_FALSE(fs::is_symlink(target / "film" / "b.mlut"));
    EXPECT_EQ(read_text(dir / "victim"), "precious");
    EXPECT_EQ(read_text(target / "keep.txt"), "kept");
    EXPECT_FALSE(copy_directory((dir / "none").string(), target.string()));
}

// Every hostile archive is extracted into a real container: nothing lands
// outside the extraction folder or the container's LUTs, the preferences and
// the databases keep their bytes, and the extraction folder goes.
TEST_F(ArchiveTest, HostileBundlesChangeNothingButTheProfileTree) {
    testing::ContainerFixture container;
    auto user = container.open();
    // Stores a preference first, so that the container holds something a stray preferences.json
    // could damage.
    ASSERT_FALSE(user->set_value("kept", "look"));
    const fs::path base = container.root.parent_path();
    // Moves the temporary folder below the same base as the container, so that one snapshot of the
    // base also shows extraction folders left behind.
    ScopedEnv tmp{"TMPDIR", (base / "tmp").string()};
    fs::create_directories(base / "tmp");
    const fs::path absolute_target = base / "abs-target";
    const fs::path zips = base / "zips";
    fs::create_directories(zips);

    struct Case {
        const char* name;
        nlohmann::json entries;
        bool succeeds;
        std::vector<std::string> installed;  // below the container
    };
    // Puts the folder entries of the profile tree in front. Without them files are skipped for
    // want of their folder, and a hostile name would be dropped for the wrong reason.
    auto with_tree = [](std::initializer_list<nlohmann::json> more) {
        nlohmann::json entries = testing::profile_tree_folders();
        for (const auto& entry : more) entries.push_back(entry);
        return entries;
    };
    // A bad name costs only its own entry: the archive still succeeds and its good files are
    // installed, and backslashes between folders are read as slashes. The bomb is different. It
    // declares 1000 bytes but holds 64 MiB, so the whole extraction fails and its harmless e.mlut
    // is not installed either.
    const std::vector<Case> cases = {
        {"parent",
         with_tree({testing::text_entry("../x", "x"), testing::text_entry("LUTs/film/a.mlut", "a")}),
         true,
         {"LUTs/film/a.mlut"}},
        {"absolute", with_tree({testing::text_entry(absolute_target.string(), "x")}), true, {}},
        {"backslash climb", with_tree({testing::text_entry("LUTs/..\\..\\x", "x")}), true, {}},
        {"backslash folders",
         with_tree({testing::text_entry("LUTs\\print\\b.mlut", "b")}),
         true,
         {"LUTs/print/b.mlut"}},
        {"drive", with_tree({testing::text_entry("C:/x", "x"), testing::text_entry("LUTs/c:x", "x")}), true, {}},
        {"unc", with_tree({testing::text_entry("\\\\server\\share\\x", "x")}), true, {}},
        {"link", with_tree({{{"name", "LUTs/film/link.mlut"}, {"symlink", "/etc/passwd"}}}), true, {}},
        {"top level",
         with_tree({testing::text_entry("preferences.json", "{}"), testing::text_entry("film_profiles_1_4.db", "junk"),
                    testing::text_entry("LUTs/camera/c.clut", "c")}),
         true,
         {"LUTs/camera/c.clut"}},
        {"no folder entries", nlohmann::json::array({testing::text_entry("LUTs/film/d.mlut", "d")}), true, {}},
        {"bomb",
         with_tree({testing::text_entry("LUTs/film/e.mlut", "e"),
                    {{"name", "LUTs/film/bomb.mlut"}, {"zeros", 64 << 20}, {"declare", 1000}}}),
         false,
         {}},
    };

    // Made before the first snapshot; otherwise the first extraction would create it and look like
    // a change outside the profile tree.
    ASSERT_TRUE(private_temp_folder());
    const fs::path container_dir = user->container_dir();
    const auto container_before = testing::tree_snapshot(container_dir);
    // Snapshots everything below the base except the archives, which grow with each case, and the
    // container's LUTs, which may change. The preferences and databases of the container therefore
    // remain in the comparison.
    auto outside = [&] {
        auto all = testing::tree_snapshot(base);
        std::erase_if(all, [&](const auto& entry) {
            return entry.first.rfind("zips", 0) == 0 ||
                   entry.first.rfind("0/vorlance/" + std::string(testing::test_container_id) + "/LUTs", 0) == 0;
        });
        return all;
    };
    const auto outside_before = outside();

    for (const Case& c : cases) {
        const fs::path archive = zips / (std::string(c.name) + ".zip");
        ASSERT_TRUE(make_bundle(archive, c.entries)) << c.name;
        std::optional<Error> failure;
        bool resolved = false;
        // The callbacks write to locals by reference and the results are read right after the
        // chain, without waiting. The test relies on extract having settled by then.
        ProfilesBundle::extract(archive.string(), container_dir.string(), {})
            .then([&] { resolved = true; })
            .fail([&](const Error& e) { failure = e; });
        // Together these two checks demand that just one of the callbacks ran, the one that fits
        // the case.
        EXPECT_EQ(resolved, c.succeeds) << c.name;
        EXPECT_EQ(failure.has_value(), !c.succeeds) << c.name;
        for (const auto& path : c.installed) EXPECT_TRUE(fs::is_regular_file(container_dir / path)) << c.name << path;
        EXPECT_EQ(outside(), outside_before) << c.name;
        EXPECT_FALSE(fs::exists(absolute_target)) << c.name;
    }
    // Only the profile tree changed, by what the archives held below LUTs.
    auto container_after = testing::tree_snapshot(container_dir);
    for (const auto& [path, content] : container_before) {
        if (path.rfind("LUTs", 0) != 0) {
            EXPECT_EQ(container_after[path], content) << path;
        }
    }
    std::vector<std::string> tree;
    for (const auto& [path, content] : container_after) {
        if (path.rfind("LUTs", 0) == 0 && content != "<folder>") tree.push_back(path);
    }
    // All cases extract into the same container, so this is the sum of their installed files.
    // Neither the link, nor e.mlut from the failed bomb, nor d.mlut without its folder entry may
    // appear in it.
    EXPECT_EQ(tree, (std::vector<std::string>{"LUTs/camera/c.clut", "LUTs/film/a.mlut", "LUTs/print/b.mlut"}));
}

}  // namespace
}  // namespace vorlance::common::profile
