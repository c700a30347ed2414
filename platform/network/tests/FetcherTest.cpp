// Profile file downloads against the HTTPS test peer, into a fresh container
// folder per test: files installed only when complete, of the listed size and
// passing the session's check, the old file kept on every failure, the
// events of a session, progress, escaping and cancelling.

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <filesystem>
#include <fstream>
#include <mutex>
#include <string>
#include <vector>

#include "NetworkTestSupport.h"
#include "TestDir.h"
#include "TestEnv.h"
#include "vorlance/network/Fetcher.h"
#include "vorlance/user/User.h"

namespace vorlance::network {
namespace {

using namespace testing;
using nlohmann::json;
namespace fs = std::filesystem;

// A list entry as the service sends it, read through the client so that the
// urls arrive signed exactly as in a real update.
struct ListedFile {
    ProfileInfoProtocol item;
};

void from_json(const json& j, ListedFile& record) {
    j.at("id").get_to(record.item.id);
    j.at("url").get_to(record.item.url);
    read_member(j, "file_size", record.item.file_size);
}

// Everything a session reported, in order, and a way to wait for its end.
class SessionLog {
public:
    void attach(DeferredFetcher& session) {
        session.item_started = [this](const ProfileInfoProtocol& item) { add("started " + item.id); };
        session.item_fetched = [this](const ProfileInfoProtocol& item) {
            add("fetched " + item.id + " at " + item.local_path);
        };
        session.error = [this](const Error& e) { add("error " + std::to_string(e.code()) + " " + e.message()); };
        session.progress = [this](uint64_t total, uint64_t written, uint64_t items, uint64_t done) {
            std::lock_guard<std::mutex> lock(mutex_);
            progress_.push_back({total, written, items, done});
        };
        session.finally = [this] { end("finally"); };
        session.cancelled = [this] { end("cancelled"); };
    }

    // Waits for the end of the session (with a watchdog) and returns the events.
    std::vector<std::string> events_after_end() {
        std::unique_lock<std::mutex> lock(mutex_);
        EXPECT_TRUE(cv_.wait_for(lock, std::chrono::seconds(60), [&] { return ended_; })) << "the session never ended";
        return events_;
    }

    std::vector<std::vector<uint64_t>> progress() {
        std::lock_guard<std::mutex> lock(mutex_);
        return progress_;
    }

private:
    void add(std::string event) {
        std::lock_guard<std::mutex> lock(mutex_);
        events_.push_back(std::move(event));
    }
    void end(const char* how) {
        std::lock_guard<std::mutex> lock(mutex_);
        events_.push_back(how);
        ended_ = true;
        cv_.notify_all();
    }

    std::mutex mutex_;
    std::condition_variable cv_;
    std::vector<std::string> events_;
    std::vector<std::vector<uint64_t>> progress_;
    bool ended_ = false;
};

std::string read_file(const fs::path& path) {
    std::ifstream file(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(file), {});
}

void write_file(const fs::path& path, const std::string& text) {
    fs::create_directories(path.parent_path());
    std::ofstream(path, std::ios::binary) << text;
}

class FetcherTest : public ::testing::Test {
protected:
    void SetUp() override {
        container_ = vorlance::testing::fresh_test_dir() / "container";
        fs::create_directories(container_);
        fetcher_ = Fetcher::Make(container_.string(), 30, peer_client_settings());
    }

    // The scenario's film list, read through the client: signed items.
    std::shared_ptr<Fetcher::Items> listed_items(const vorlance::testing::Scenario& scenario) {
        const auto listed = outcome(peer_client(scenario.api)->get_film_profile_list<ListedFile>());
        EXPECT_TRUE(listed) << (listed ? "" : listed.error().message());
        auto items = std::make_shared<Fetcher::Items>();
        if (listed) {
            for (const auto& entry : *listed) items->push_back(entry.item);
        }
        return items;
    }

    // A film list scenario whose entries name the given files.
    static vorlance::testing::Scenario scenario_with(const json& files, const json& list) {
        return make_scenario({{"files", files}, {"results", {{"get-film-profile-list", list}}}});
    }

    std::shared_ptr<DeferredFetcher> fetch(std::shared_ptr<const Fetcher::Items> items) {
        return fetcher_->fetch(
            std::move(items), [this] { return (container_ / "LUTs" / "film").string(); },
            [](const std::string& id) { return "/LUTs/film/" + id + ".mlut"; });
    }

    fs::path target(const std::string& id) const { return container_ / "LUTs" / "film" / (id + ".mlut"); }

    // The download files of transfers in the profile folder.
    std::vector<std::string> download_files() const {
        std::vector<std::string> names;
        std::error_code ec;
        for (const auto& entry : fs::directory_iterator(container_ / "LUTs" / "film", ec)) {
            const std::string name = entry.path().filename().string();
            if (vorlance::testing::is_writers_own(name, "download")) names.push_back(name);
        }
        return names;
    }

    fs::path container_;
    std::shared_ptr<Fetcher> fetcher_;
};

TEST_F(FetcherTest, CompleteDownloadsAreInstalledUnderTheirNames) {
    const auto scenario = scenario_with(
        {{"a.bin", {{"text", "first profile"}}}, {"b.bin", {{"text", "second"}}}, {"c.bin", {{"size", 70000}}}},
        json::parse(R"([{"id": "a", "url": "{files}/a.bin", "file_size": 13},
                        {"id": "b", "url": "{files}/b.bin", "file_size": 6},
                        {"id": "c", "url": "{files}/c.bin", "file_size": 70000}])"));
    auto session = fetch(listed_items(scenario));
    SessionLog log;
    log.attach(*session);
    ASSERT_TRUE(session->start());
    EXPECT_FALSE(session->start());  // once only

    EXPECT_EQ(log.events_after_end(),
              (std::vector<std::string>{"started a", "fetched a at /LUTs/film/a.mlut", "started b",
                                        "fetched b at /LUTs/film/b.mlut", "started c", "fetched c at /LUTs/film/c.mlut",
                                        "finally"}));
    EXPECT_EQ(read_file(target("a")), "first profile");
    EXPECT_EQ(read_file(target("b")), "second");
    EXPECT_EQ(fs::file_size(target("c")), 70000u);
    EXPECT_EQ(download_files(), std::vector<std::string>{});
    for (const auto& download : scenario_downloads(scenario.id)) {
        EXPECT_TRUE(download["signature_valid"].get<bool>()) << download.dump();
    }
    EXPECT_EQ(fetcher_->session_count(), 0u);
}

// "127.0.0.1:<port>" of an address of the peer, as failures name it.
std::string host_of(const std::string& address) {
    const std::string rest = address.substr(address.find("://") + 3);
    return rest.substr(0, rest.find('/'));
}

// Every failure leaves the installed file as it was and no download file; the
// session goes on with the next item and still ends with finally, within the
// fetcher's time limit. A complete transfer with status 200 is installed only
// when it has the size the list announced: a page a portal answers with
// status 200, or a body cut at a Content-Length that announced too little, is
// refused, and so is a body that grows beyond the announced size.
TEST_F(FetcherTest, AFailedDownloadKeepsTheInstalledFile) {
    struct Case {
        const char* name;
        json file;
        bool installs;
        std::vector<std::string> errors;  // "{url}" is the file's url without its query, "{host}" its host
        uint64_t file_size = 0;           // what the list announces; 0: nothing
        uint64_t timeout = 30;            // the fetcher's whole-transfer limit, in seconds
    };
    const std::string refused = "error 604 The download of the profile x was refused and the installed file kept: ";
    const Case cases[] = {
        {"404", {{"text", "new"}, {"fault", "404"}}, false, {"error 403 Resource {url} could not be retrieved..."}},
        // Its page is longer than the profile the list announces: a refusal, not a download too large.
        {"404 with a page beyond the listed size",
         {{"text", "new"}, {"fault", "404"}},
         false,
         {"error 403 Resource {url} could not be retrieved..."},
         3},
        {"HTTP 500",
         {{"text", "new"}, {"fault", "http-500"}},
         false,
         {"error 403 Resource {url} could not be retrieved..."}},
        {"body cut short",
         {{"size", 50000}, {"fault", "cut"}},
         false,
         {"error 400 Network error with {host}: Transferred a partial file"},
         50000},
        {"connection reset mid-body",
         {{"size", 50000}, {"fault", "reset"}},
         false,
         {"error 400 Network error with {host}: Failure when receiving data from the peer"},
         50000},
        {"HTTP 503 page",
         {{"text", "new"}, {"fault", "http-503"}},
         false,
         {"error 403 Resource {url} could not be retrieved..."}},
        {"Content-Length beyond the body",
         {{"size", 50000}, {"fault", "long-length"}},
         false,
         {"error 400 Network error with {host}: Transferred a partial file"}},
        {"Content-Length beyond the listed size",
         {{"size", 50000}, {"fault", "long-length"}},
         false,
         {refused + "it is larger than the 50000 bytes the list announced"},
         50000},
        {"stall mid-body",
         {{"size", 50000}, {"fault", "stall"}, {"stall", 10}},
         false,
         {"error 400 Network error with {host}: Timeout was reached"},
         50000,
         1},
        {"trickle beyond the time limit",
         {{"size", 50000}, {"fault", "slow"}, {"chunk_delay", 0.5}},
         false,
         {"error 400 Network error with {host}: Timeout was reached"},
         50000,
         1},
        {"Content-Length short of the body",
         {{"text", "new half, and the rest"}, {"fault", "short-length"}},
         false,
         {refused + "11 bytes came where the list announced 22"},
         22},
        {"a page with status 200",
         {{"text", "new profile"}, {"fault", "not-json"}},
         false,
         {refused + "it is larger than the 11 bytes the list announced"},
         11},
        {"a body larger than the list says",
         {{"size", 5000}},
         false,
         {refused + "it is larger than the 100 bytes the list announced"},
         100},
        {"a body without Content-Length larger than the list says",
         {{"size", 5000}, {"fault", "no-length"}},
         false,
         {refused + "it is larger than the 100 bytes the list announced"},
         100},
        {"a body smaller than the list says",
         {{"text", "new"}},
         false,
         {refused + "3 bytes came where the list announced 4"},
         4},
        {"no Content-Length", {{"text", "new"}, {"fault", "no-length"}}, true, {}, 3},
        {"slow body", {{"text", "new, slowly"}, {"fault", "slow"}, {"chunk_delay", 0.05}}, true, {}, 11},
        {"no size in the list", {{"text", "new, of any size"}}, true, {}},
        {"a bad signature", {{"text", "new"}}, false, {"error 403 Resource {url} could not be retrieved..."}},
    };
    for (const auto& c : cases) {
        fetcher_ = Fetcher::Make(container_.string(), c.timeout, peer_client_settings());
        const auto scenario = scenario_with(
            {{"x.bin", c.file}, {"next.bin", {{"text", "next"}}}},
            json::parse(R"([{"id": "x", "url": "{files}/x.bin"}, {"id": "next", "url": "{files}/next.bin"}])"));
        write_file(target("x"), "old content");
        fs::remove(target("next"));
        auto items = listed_items(scenario);
        (*items)[0].file_size = c.file_size;
        if (std::string(c.name) == "a bad signature") (*items)[0].url += "x";
        auto session = fetch(items);
        SessionLog log;
        log.attach(*session);
        session->start();
        std::vector<std::string> expected{"started x"};
        const std::string url = scenario.files + "/x.bin";
        for (std::string error : c.errors) {
            if (const auto at = error.find("{url}"); at != std::string::npos) error.replace(at, 5, url);
            if (const auto at = error.find("{host}"); at != std::string::npos) error.replace(at, 6, host_of(url));
            expected.push_back(error);
        }
        if (c.installs) expected.push_back("fetched x at /LUTs/film/x.mlut");
        expected.insert(expected.end(), {"started next", "fetched next at /LUTs/film/next.mlut", "finally"});
        EXPECT_EQ(log.events_after_end(), expected) << c.name;
        if (c.installs) {
            EXPECT_EQ(read_file(target("x")).substr(0, 3), "new") << c.name;
        } else {
            EXPECT_EQ(read_file(target("x")), "old content") << c.name;
        }
        EXPECT_EQ(download_files(), std::vector<std::string>{}) << c.name;
        EXPECT_EQ(read_file(target("next")), "next") << c.name;
    }
}

// No download is larger than a profile file may be, whatever the list says:
// a list without sizes still bounds it (a server pouring out more is cut
// off), and a list that announces more is refused before anything is
// fetched. The installed file stays either way.
TEST_F(FetcherTest, ADownloadIsBoundedWhateverTheListSays) {
    struct Case {
        const char* name;
        json file;
        uint64_t file_size;
        std::vector<std::string> events;
        std::size_t requests;  // that reached the peer
    };
    const std::string refused = "error 604 The download of the profile x was refused and the installed file kept: ";
    const Case cases[] = {
        {"no size in the list",
         {{"size", max_profile_file_size + 1}, {"fault", "no-length"}},
         0,
         {"started x", refused + "it is larger than the 67108864 bytes a profile file may have", "finally"},
         1},
        {"a listed size beyond the bound",
         {{"size", 5000}},
         200u << 20,
         {refused + "the list announces 209715200 bytes, more than the 67108864 bytes a profile file may have",
          "finally"},
         0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const auto scenario =
            scenario_with({{"x.bin", c.file}}, json::parse(R"([{"id": "x", "url": "{files}/x.bin"}])"));
        write_file(target("x"), "old content");
        auto items = listed_items(scenario);
        (*items)[0].file_size = c.file_size;
        auto session = fetch(items);
        SessionLog log;
        log.attach(*session);
        session->start();
        EXPECT_EQ(log.events_after_end(), c.events);
        EXPECT_EQ(read_file(target("x")), "old content");
        EXPECT_EQ(download_files(), std::vector<std::string>{});
        EXPECT_EQ(scenario_downloads(scenario.id).size(), c.requests);
    }
}

// Two fetchers of one profile at once, as two fetcher programs started one
// after the other: the second downloads the whole profile while the first is
// in the middle of its transfer. Each writes a download file of its own, so
// both transfers are whole and checked, both are installed in turn, and the
// file ends as the last of them brought it, never a mixture of the two.
TEST_F(FetcherTest, TwoFetchersOfOneProfileNeverMixTheirBytes) {
    constexpr std::size_t size = 200000;
    const std::string first_body(size, 'a');
    const std::string second_body(size, 'b');
    const auto list = json::parse(R"([{"id": "x", "url": "{files}/x.bin"}])");
    const auto first_scenario = scenario_with({{"x.bin", {{"text", first_body}}}}, list);
    const auto second_scenario = scenario_with({{"x.bin", {{"text", second_body}}}}, list);
    write_file(target("x"), "old content");
    auto first_items = listed_items(first_scenario);
    auto second_items = listed_items(second_scenario);
    (*first_items)[0].file_size = size;
    (*second_items)[0].file_size = size;

    const auto second_fetcher = Fetcher::Make(container_.string(), 30, peer_client_settings());
    auto second = second_fetcher->fetch(
        second_items, [this] { return (container_ / "LUTs" / "film").string(); },
        [](const std::string& id) { return "/LUTs/film/" + id + ".mlut"; });
    SessionLog second_log;
    second_log.attach(*second);
    auto first = fetch(first_items);
    SessionLog first_log;
    first_log.attach(*first);
    bool second_started = false;  // on the first worker only
    first->progress = [&](uint64_t, uint64_t written, uint64_t, uint64_t) {
        if (second_started || written >= size) return;
        second_started = true;
        second->start();
        second_log.events_after_end();
    };
    first->start();
    EXPECT_EQ(first_log.events_after_end(),
              (std::vector<std::string>{"started x", "fetched x at /LUTs/film/x.mlut", "finally"}));
    EXPECT_TRUE(second_started);
    EXPECT_EQ(second_log.events_after_end(),
              (std::vector<std::string>{"started x", "fetched x at /LUTs/film/x.mlut", "finally"}));
    EXPECT_EQ(read_file(target("x")), first_body);
    EXPECT_EQ(download_files(), std::vector<std::string>{});
}

// The session's download check sees each complete download at the path of
// its own download file beside the target and decides whether it replaces
// the installed file; a refusal names the profile by its caption and keeps
// the old file.
TEST_F(FetcherTest, TheDownloadCheckDecidesWhatIsInstalled) {
    const auto scenario = scenario_with({{"a.bin", {{"fault", "not-json"}}}, {"b.bin", {{"text", "profile b"}}}},
                                        json::parse(R"([{"id": "a", "url": "{files}/a.bin", "caption": "Film A"},
                                                        {"id": "b", "url": "{files}/b.bin"}])"));
    auto items = listed_items(scenario);
    (*items)[0].caption = "Film A";
    write_file(target("a"), "old a");
    std::vector<std::string> checked;  // on the worker thread only, until the session ends
    auto session = fetcher_->fetch(
        items, [this] { return (container_ / "LUTs" / "film").string(); },
        [](const std::string& id) { return "/LUTs/film/" + id + ".mlut"; },
        [&](const ProfileInfoProtocol& item, const std::string& path) {
            const fs::path part(path);
            checked.push_back(item.id + (part.parent_path() == target(item.id).parent_path() &&
                                                 vorlance::testing::is_writers_own(part.filename().string(), "download")
                                             ? " at a download file beside it"
                                             : " at " + path));
            const std::string body = read_file(path);
            return body.rfind("profile", 0) == 0 ? Error() : Error(604, "it is no profile: " + body.substr(0, 6));
        });
    SessionLog log;
    log.attach(*session);
    session->start();
    EXPECT_EQ(log.events_after_end(),
              (std::vector<std::string>{"started a",
                                        "error 604 The download of the profile Film A (a) was refused and the "
                                        "installed file kept: it is no profile: <html>",
                                        "started b", "fetched b at /LUTs/film/b.mlut", "finally"}));
    EXPECT_EQ(checked, (std::vector<std::string>{"a at a download file beside it", "b at a download file beside it"}));
    EXPECT_EQ(read_file(target("a")), "old a");
    EXPECT_EQ(download_files(), std::vector<std::string>{});
    EXPECT_EQ(read_file(target("b")), "profile b");
}

// What the transfer library refuses to take fails the item with a text that
// names the option; nothing goes out for it, and the next item proceeds.
// (An address longer than the library takes is one such value.)
TEST_F(FetcherTest, ARefusedTransferOptionFailsTheItem) {
    const auto scenario =
        scenario_with({{"b.bin", {{"text", "b"}}}}, json::parse(R"([{"id": "a", "url": "{files}/a.bin"},
                                                        {"id": "b", "url": "{files}/b.bin"}])"));
    auto items = listed_items(scenario);
    (*items)[0].url = scenario.files + "/" + std::string(9u << 20, 'a') + ".bin";
    write_file(target("a"), "old a");
    auto session = fetch(items);
    SessionLog log;
    log.attach(*session);
    session->start();
    EXPECT_EQ(log.events_after_end(),
              (std::vector<std::string>{"error 400 the transfer option CURLOPT_URL was refused: A libcurl function "
                                        "was given a bad argument",
                                        "started b", "fetched b at /LUTs/film/b.mlut", "finally"}));
    EXPECT_EQ(read_file(target("a")), "old a");
    ASSERT_EQ(scenario_downloads(scenario.id).size(), 1u);
    EXPECT_EQ(scenario_downloads(scenario.id)[0]["name"], "b.bin");
}

// A server whose certificate, though of a trusted authority, names another
// host is refused: nothing is installed from it.
TEST_F(FetcherTest, ACertificateForAnotherHostIsRefused) {
    const auto scenario =
        scenario_with({{"x.bin", {{"text", "new"}}}}, json::parse(R"([{"id": "x", "url": "{files}/x.bin"}])"));
    auto items = listed_items(scenario);
    std::string& url = (*items)[0].url;
    url.replace(0, test_peer().address.size(), test_peer().wrong_host_address);
    write_file(target("x"), "old content");
    auto session = fetch(items);
    SessionLog log;
    log.attach(*session);
    session->start();
    const std::string plain = url_without_query(url);
    EXPECT_EQ(log.events_after_end(),
              (std::vector<std::string>{"started x",
                                        "error 400 Network error with " + host_of(plain) +
                                            ": the server's certificate is for another host than 127.0.0.1",
                                        "error 403 Resource " + plain + " could not be retrieved...", "finally"}));
    EXPECT_EQ(read_file(target("x")), "old content");
    EXPECT_TRUE(scenario_downloads(scenario.id).empty());
}

// A full disk, in a child process whose files may hold 16 KB: the download
// file cannot take the body, the transfer fails with the library's write
// error, the installed file keeps its bytes and no download file stays. The
// next item, small enough, still arrives.
TEST_F(FetcherTest, AFullDiskKeepsTheInstalledFile) {
    const auto scenario = scenario_with(
        {{"x.bin", {{"size", 200000}}}, {"next.bin", {{"text", "next"}}}},
        json::parse(R"([{"id": "x", "url": "{files}/x.bin"}, {"id": "next", "url": "{files}/next.bin"}])"));
    write_file(target("x"), "old content");
    const auto items = listed_items(scenario);
    const auto outcome = vorlance::testing::in_child_with_file_size_limit(16 * 1024, [&] {
        auto session = fetch(items);
        SessionLog log;
        log.attach(*session);
        session->start();
        std::string events;
        for (const auto& event : log.events_after_end()) events += event + "\n";
        return events;
    });
    ASSERT_TRUE(outcome.ended) << "the download hung";
    EXPECT_EQ(outcome.text, "started x\nerror 400 Network error with " + host_of(scenario.files) +
                                ": Failed writing received data to disk/application\nstarted next\n"
                                "fetched next at /LUTs/film/next.mlut\nfinally\n");
    EXPECT_EQ(read_file(target("x")), "old content");
    EXPECT_EQ(download_files(), std::vector<std::string>{});
    EXPECT_EQ(read_file(target("next")), "next");
}

TEST_F(FetcherTest, TheInstalledFileStaysWhileItsSuccessorArrives) {
    const auto scenario = scenario_with({{"x.bin", {{"size", 40000}, {"fault", "slow"}, {"chunk_delay", 0.05}}}},
                                        json::parse(R"([{"id": "x", "url": "{files}/x.bin", "file_size": 40000}])"));
    write_file(target("x"), "old content");
    auto session = fetch(listed_items(scenario));
    SessionLog log;
    log.attach(*session);
    std::vector<std::string> during;  // read on the worker thread only, until the session ends
    session->progress = [&](uint64_t, uint64_t, uint64_t, uint64_t) {
        during.push_back(read_file(target("x")) + (download_files().size() == 1 ? " beside a download file" : ""));
    };
    session->start();
    EXPECT_EQ(log.events_after_end().back(), "finally");
    ASSERT_FALSE(during.empty());
    for (const auto& seen : during) EXPECT_EQ(seen, "old content beside a download file");
    EXPECT_EQ(fs::file_size(target("x")), 40000u);
    EXPECT_EQ(download_files(), std::vector<std::string>{});
}

TEST_F(FetcherTest, ATransferBeyondTheTimeLimitFailsAndKeepsTheFile) {
    fetcher_ = Fetcher::Make(container_.string(), 1, peer_client_settings());
    const auto scenario = scenario_with({{"x.bin", {{"text", "new"}, {"fault", "delay"}, {"delay", 4.0}}}},
                                        json::parse(R"([{"id": "x", "url": "{files}/x.bin"}])"));
    write_file(target("x"), "old content");
    auto session = fetch(listed_items(scenario));
    SessionLog log;
    log.attach(*session);
    session->start();
    EXPECT_EQ(log.events_after_end(),
              (std::vector<std::string>{
                  "started x", "error 400 Network error with " + host_of(scenario.files) + ": Timeout was reached",
                  "error 403 Resource " + scenario.files + "/x.bin could not be retrieved...", "finally"}));
    EXPECT_EQ(read_file(target("x")), "old content");
}

TEST_F(FetcherTest, UrlsGoOutEscapedWithTheirSignedQueryIntact) {
    const auto scenario = scenario_with({{"with+space%.bin", {{"text", "escaped"}}}},
                                        json::parse(R"([{"id": "e", "url": "{files}/with space%.bin"}])"));
    auto session = fetch(listed_items(scenario));
    SessionLog log;
    log.attach(*session);
    session->start();
    EXPECT_EQ(log.events_after_end().back(), "finally");
    EXPECT_EQ(read_file(target("e")), "escaped");
    const json downloads = scenario_downloads(scenario.id);
    ASSERT_EQ(downloads.size(), 1u);
    EXPECT_EQ(downloads[0]["path"], "/s/" + scenario.id + "/files/with+space%25.bin");
    EXPECT_TRUE(downloads[0]["signature_valid"].get<bool>());
}

TEST_F(FetcherTest, ProgressCountsBytesOverTheWholeSession) {
    const auto scenario = scenario_with({{"a.bin", {{"size", 100}}}, {"b.bin", {{"size", 50}}}},
                                        json::parse(R"([{"id": "a", "url": "{files}/a.bin", "file_size": 100},
                                      {"id": "b", "url": "{files}/b.bin", "file_size": 60}])"));
    auto session = fetch(listed_items(scenario));
    SessionLog log;
    log.attach(*session);
    session->start();
    log.events_after_end();
    const auto progress = log.progress();
    ASSERT_FALSE(progress.empty());
    // items_done grows only after an item's transfer: the last block of b
    // still counts a alone as fetched.
    EXPECT_EQ(progress.back(), (std::vector<uint64_t>{160, 150, 2, 1}));
    uint64_t previous = 0;
    for (const auto& step : progress) {
        EXPECT_GT(step[1], previous);
        previous = step[1];
    }
}

// A cancel is seen before each item and before and after each transfer: a
// cancel as p3's file opens stops before its transfer, one during its transfer
// lets it complete (and be installed, without a fetched event). Nothing after
// p3 starts either way.
TEST_F(FetcherTest, CancelTakesEffectAtTheNextCheckpoint) {
    json files = json::object();
    json list = json::array();
    for (const char* id : {"p1", "p2", "p3", "p4", "p5"}) {
        files[std::string(id) + ".bin"] = {{"text", std::string("content of ") + id}};
        list.push_back({{"id", id}, {"url", "{files}/" + std::string(id) + ".bin"}});
    }
    for (const bool during_transfer : {false, true}) {
        const auto scenario = scenario_with(files, list);
        write_file(target("p3"), "old p3");
        for (const char* id : {"p1", "p2", "p4"}) fs::remove(target(id));
        auto session = fetch(listed_items(scenario));
        SessionLog log;
        log.attach(*session);
        if (during_transfer) {
            session->progress = [fetcher = fetcher_](uint64_t, uint64_t, uint64_t, uint64_t done) {
                if (done == 2) fetcher->cancel();
            };
        } else {
            session->item_started = [started = session->item_started,
                                     fetcher = fetcher_](const ProfileInfoProtocol& item) {
                started(item);
                if (item.id == "p3") fetcher->cancel();
            };
        }
        session->start();
        EXPECT_EQ(log.events_after_end(),
                  (std::vector<std::string>{"started p1", "fetched p1 at /LUTs/film/p1.mlut", "started p2",
                                            "fetched p2 at /LUTs/film/p2.mlut", "started p3", "cancelled"}))
            << during_transfer;
        EXPECT_EQ(read_file(target("p3")), during_transfer ? "content of p3" : "old p3");
        EXPECT_EQ(download_files(), std::vector<std::string>{});
        EXPECT_FALSE(fs::exists(target("p4")));
        EXPECT_EQ(scenario_downloads(scenario.id).size(), during_transfer ? 3u : 2u);
        // The ended session is let go with its handlers, and the flag is clear again.
        EXPECT_EQ(fetcher_->session_count(), 0u);
        EXPECT_FALSE(fetcher_->cancel());  // the next fetch clears it
    }
}

TEST_F(FetcherTest, ACancelBeforeFetchIsForgottenOneBeforeStartIsNot) {
    const auto scenario =
        scenario_with({{"a.bin", {{"text", "a"}}}}, json::parse(R"([{"id": "a", "url": "{files}/a.bin"}])"));
    const auto items = listed_items(scenario);

    fetcher_->cancel();
    auto session = fetch(items);
    SessionLog log;
    log.attach(*session);
    session->start();
    EXPECT_EQ(log.events_after_end(),
              (std::vector<std::string>{"started a", "fetched a at /LUTs/film/a.mlut", "finally"}));

    auto stopped = fetch(items);
    SessionLog stopped_log;
    stopped_log.attach(*stopped);
    fetcher_->cancel();
    stopped->start();
    EXPECT_EQ(stopped_log.events_after_end(), std::vector<std::string>{"cancelled"});
    EXPECT_EQ(scenario_downloads(scenario.id).size(), 1u);
}

TEST_F(FetcherTest, SessionsWithoutWork) {
    SessionLog empty;
    auto session = fetch(std::make_shared<Fetcher::Items>());
    empty.attach(*session);
    session->start();
    EXPECT_EQ(empty.events_after_end(), std::vector<std::string>{"finally"});

    SessionLog absent;
    session = fetch(nullptr);
    absent.attach(*session);
    session->start();
    EXPECT_EQ(absent.events_after_end(), (std::vector<std::string>{"error 400 Null pointer", "finally"}));

    // Settings that could not be read: nothing is fetched.
    fetcher_ = Fetcher::Make(container_.string(), 30, fail(605, "settings file refused"));
    SessionLog refused;
    ProfileInfoProtocol item;
    item.id = "a";
    item.url = test_peer().address + "/s/x/files/a.bin";
    session = fetch(std::make_shared<Fetcher::Items>(Fetcher::Items{item}));
    refused.attach(*session);
    session->start();
    EXPECT_EQ(refused.events_after_end(), (std::vector<std::string>{"error 605 settings file refused", "finally"}));

    EXPECT_THROW(fetcher_->fetch(nullptr, nullptr, [](const std::string&) { return std::string(); }),
                 std::invalid_argument);
}

// A target folder so deep that no download file fits in the system's
// longest path, though the target's own name does: that item fails with 602
// and nothing goes out for it; the next item proceeds.
TEST_F(FetcherTest, AnUnopenableTargetIsSkipped) {
    const auto scenario = scenario_with({{"a.bin", {{"text", "a"}}}, {"b.bin", {{"text", "b"}}}},
                                        json::parse(R"([{"id": "a", "url": "{files}/a.bin"},
                                                        {"id": "b", "url": "{files}/b.bin"}])"));
    constexpr std::size_t folder_length = 4060;  // the target fits below 4096, a download file does not
    std::string deep = "/LUTs/deep";
    while (container_.string().size() + deep.size() + 1 < folder_length) {
        const std::size_t left = folder_length - container_.string().size() - deep.size() - 1;
        deep += "/" + std::string(std::min<std::size_t>(left, 200), 'd');
    }
    auto session = fetcher_->fetch(
        listed_items(scenario), [this] { return (container_ / "LUTs" / "film").string(); },
        [&](const std::string& id) { return (id == "a" ? deep : std::string("/LUTs/film")) + "/" + id + ".mlut"; });
    SessionLog log;
    log.attach(*session);
    session->start();
    std::vector<std::string> events = log.events_after_end();
    ASSERT_EQ(events.size(), 4u);
    // The message names the target, cut where every message is cut.
    EXPECT_EQ(events[0].rfind("error 602 File " + container_.string() + "/LUTs/deep/ddd", 0), 0u) << events[0];
    events.erase(events.begin());
    EXPECT_EQ(events, (std::vector<std::string>{"started b", "fetched b at /LUTs/film/b.mlut", "finally"}));
    EXPECT_EQ(read_file(target("b")), "b");
    ASSERT_EQ(scenario_downloads(scenario.id).size(), 1u);
    EXPECT_EQ(scenario_downloads(scenario.id)[0]["name"], "b.bin");
}

TEST_F(FetcherTest, AThrowingHandlerEndsTheSessionCleanly) {
    const auto scenario = scenario_with({{"a.bin", {{"text", "a"}}}, {"b.bin", {{"text", "b"}}}},
                                        json::parse(R"([{"id": "a", "url": "{files}/a.bin"},
                                                        {"id": "b", "url": "{files}/b.bin"}])"));
    write_file(target("a"), "old a");
    auto session = fetch(listed_items(scenario));
    SessionLog log;
    log.attach(*session);
    session->item_started = [](const ProfileInfoProtocol&) { throw std::runtime_error("handler failed"); };
    session->start();
    EXPECT_EQ(log.events_after_end(),
              (std::vector<std::string>{"error 400 Vorlance error: the download stopped: handler failed", "finally"}));
    EXPECT_EQ(read_file(target("a")), "old a");
    EXPECT_EQ(download_files(), std::vector<std::string>{});
    EXPECT_EQ(fetcher_->session_count(), 0u);
}

// The client's user container opens only when asked for; a fetcher made over
// it downloads into its folder, and one over a container without a folder
// writes nothing anywhere.
TEST_F(FetcherTest, DownloadsIntoTheClientsUserContainer) {
    const fs::path root = vorlance::testing::fresh_test_dir() / "users";
    vorlance::testing::ScopedEnv user_local("VORLANCE_USER_LOCAL", root.string());
    const auto scenario =
        scenario_with({{"a.bin", {{"text", "a"}}}}, json::parse(R"([{"id": "a", "url": "{files}/a.bin"}])"));
    auto client = peer_client(scenario.api);
    EXPECT_FALSE(fs::exists(root));
    platform::User& user = client->user();
    EXPECT_EQ(&user, client->shared_user().get());
    EXPECT_EQ(user.container_dir(), (root / "vorlance" / "com.vorlance.test").string());

    struct Case {
        std::shared_ptr<platform::User> user;
        std::vector<std::string> events;
    };
    const Case cases[] = {
        {client->shared_user(), {"started a", "fetched a at /LUTs/film/a.mlut", "finally"}},
        {std::make_shared<platform::User>("../outside", 0),
         {"error 605 the user container has no folder to download into", "finally"}},
    };
    for (const Case& c : cases) {
        auto fetcher = Fetcher::Make(c.user, 30, peer_client_settings());
        EXPECT_EQ(fetcher->user(), c.user);
        auto session = fetcher->fetch(
            listed_items(scenario), [&] { return c.user->film_profiles_dir(false); },
            [&](const std::string& id) { return "/LUTs/film/" + id + ".mlut"; });
        SessionLog log;
        log.attach(*session);
        session->start();
        EXPECT_EQ(log.events_after_end(), c.events);
    }
    EXPECT_EQ(read_file(fs::path(user.container_dir()) / "LUTs" / "film" / "a.mlut"), "a");
    EXPECT_FALSE(fs::exists("/LUTs"));
}

}  // namespace
}  // namespace vorlance::network
