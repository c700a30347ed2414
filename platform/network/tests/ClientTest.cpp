// The signed JSON-RPC client against the HTTPS test peer: signatures, ids, the
// parameter merge, the url rewrite, the error mapping, the peer's faults, TLS
// and the settings that must be present.

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "NetworkTestSupport.h"
#include "TestDir.h"
#include "vorlance/foundation/Ed25519.h"

namespace vorlance::network {
namespace {

using namespace testing;
using nlohmann::json;

// The peer works out the signature on its own and reports it as expected_signature, so this
// compares two computations and does not rely on the peer's yes or no alone.
TEST(ClientTest, SignedCallsAreAcceptedWithTheSignatureThePeerComputes) {
    const auto scenario = make_scenario();
    auto client = peer_client(scenario.api);
    const auto reply = call(*client, "get-benchmark-resolutions");
    ASSERT_TRUE(reply) << reply.error().message();
    EXPECT_EQ(reply->size(), 2u);

    const json seen = scenario_requests(scenario.id);
    ASSERT_EQ(seen.size(), 1u);
    const json& request = seen[0];
    EXPECT_TRUE(request["signature_valid"].get<bool>());
    const std::string signature = request["params"]["signature"].get<std::string>();
    EXPECT_EQ(signature, request["expected_signature"].get<std::string>());
    EXPECT_LE(signature.size(), 93u);
    // The exact text on the wire: compact, members in name order, the id a text.
    EXPECT_EQ(request["body"].get<std::string>(),
              R"({"id":"0","jsonrpc":"2.0","method":"get-benchmark-resolutions","params":{"cuid":")" +
                  test_peer().client_id + R"(","signature":")" + signature + R"("}})");
    // No content type of our own: the transfer library's default for a post.
    EXPECT_EQ(request["content_type"].get<std::string>(), "application/x-www-form-urlencoded");
}

TEST(ClientTest, RequestIdsCountFromZero) {
    const auto scenario = make_scenario();
    auto client = peer_client(scenario.api);
    // The calls run one after another, so the order in which the peer records them is the order in
    // which the ids were given out.
    for (int i = 0; i < 3; ++i) ASSERT_TRUE(call(*client, "get-benchmark-resolutions"));
    std::vector<std::string> ids;
    for (const auto& request : scenario_requests(scenario.id)) ids.push_back(request["id"].get<std::string>());
    EXPECT_EQ(ids, (std::vector<std::string>{"0", "1", "2"}));

    // A second client starts again at 0.
    auto other = peer_client(scenario.api);
    // The other client shares the scenario, so its request is the fourth in the record and back()
    // picks it out. Its id "0" shows that the counter belongs to the client and not to the
    // process.
    ASSERT_TRUE(call(*other, "get-benchmark-resolutions"));
    EXPECT_EQ(scenario_requests(scenario.id).back()["id"], "0");
}

// Four threads make five calls each on one client. The set drops duplicates, so a size of 20
// proves that no id was given twice, and the loop over 0 to 19 proves that none was skipped.
TEST(ClientTest, OneClientUsedFromSeveralThreadsGivesEveryCallItsOwnId) {
    const auto scenario = make_scenario();
    auto client = peer_client(scenario.api);
    std::vector<std::thread> threads;
    for (int t = 0; t < 4; ++t) {
        threads.emplace_back([&] {
            for (int i = 0; i < 5; ++i) EXPECT_TRUE(call(*client, "get-benchmark-resolutions"));
        });
    }
    // The threads use the client by reference and the record is complete only when they are done,
    // so all are joined before it is read.
    for (auto& thread : threads) thread.join();
    std::set<std::string> ids;
    for (const auto& request : scenario_requests(scenario.id)) ids.insert(request["id"].get<std::string>());
    EXPECT_EQ(ids.size(), 20u);
    for (int i = 0; i < 20; ++i) EXPECT_EQ(ids.count(std::to_string(i)), 1u) << i;
}

TEST(ClientTest, SessionTextIsTheFirstInputOfTheDigest) {
    // An empty session: the digest is SHA3-256 of the client id alone.
    const auto empty_session = make_scenario({{"session", ""}});
    // The scenario tells the peer which session to expect, and the client must be given the same
    // text for the two signatures to agree.
    auto settings = peer_client_settings();
    settings.session = "";
    EXPECT_TRUE(call(*peer_client(empty_session.api, settings), "get-benchmark-resolutions"));
    EXPECT_TRUE(scenario_requests(empty_session.id)[0]["signature_valid"].get<bool>());

    // The signature covers the session: another session text is refused.
    settings.session = "another session";
    // The scenario still expects the empty session, so only the client's side has changed and the
    // peer's computation gives another signature.
    const auto refused = call(*peer_client(empty_session.api, settings), "get-benchmark-resolutions");
    ASSERT_FALSE(refused);
    EXPECT_EQ(refused.error(), Error(401, "signature rejected"));
}

// Pins who wins when names collide: a parameter from the caller replaces the signed one of the
// same name, even "cuid" or "signature", and the other signed parameter stays as it was.
TEST(ClientTest, CallerParametersAreMergedOverTheSignedOnes) {
    const auto scenario = make_scenario();
    auto client = peer_client(scenario.api);
    // The outcomes of these calls are ignored on purpose. Replacing the signature or the client id
    // may get a call refused, but the peer records the request either way, and the record is what
    // is checked.
    call(*client, "get-benchmark-list", {{"all", false}, {"extra", {1, 2}}});
    call(*client, "get-benchmark-list", {{"signature", "caller's own"}});
    call(*client, "get-benchmark-list", {{"cuid", "someone else"}});
    call(*client, "get-benchmark-list", json::array({1, 2}));  // not an object: adds nothing
    const json seen = scenario_requests(scenario.id);
    ASSERT_EQ(seen.size(), 4u);
    // One signature serves for all four comparisons, because it covers the session and the
    // client's own id but no parameters. Even the request sent with another "cuid" carries the
    // signature made for the configured id.
    const std::string signature = seen[0]["expected_signature"].get<std::string>();
    EXPECT_EQ(seen[0]["params"],
              (json{{"all", false}, {"extra", {1, 2}}, {"cuid", test_peer().client_id}, {"signature", signature}}));
    EXPECT_EQ(seen[1]["params"], (json{{"cuid", test_peer().client_id}, {"signature", "caller's own"}}));
    EXPECT_EQ(seen[2]["params"], (json{{"cuid", "someone else"}, {"signature", signature}}));
    EXPECT_EQ(seen[3]["params"], (json{{"cuid", test_peer().client_id}, {"signature", signature}}));
}

// The rewrite goes exactly one level deep: an element of the result that is an object with a "url"
// gets the signed query. The "inner" object and the nested array lie a level too deep, and in the
// result that has a "url" itself the direct element is a text, not an object, so all of these stay
// unchanged.
TEST(ClientTest, UrlsOfTheResultsDirectElementsAreSigned) {
    struct Case {
        const char* name;
        json result;
        json expected;  // "{s}" stands for the signed query
    };
    const Case cases[] = {
        {"array of three, two with url",
         json::parse(R"([{"url": "https://h/a"}, {"id": 2}, {"url": "https://h/b?x=1"}])"),
         json::parse(R"([{"url": "https://h/a?{s}"}, {"id": 2}, {"url": "https://h/b?x=1?{s}"}])")},
        {"object of objects", json::parse(R"({"m": {"url": "u"}, "n": {"url": "v", "inner": {"url": "w"}}})"),
         json::parse(R"({"m": {"url": "u?{s}"}, "n": {"url": "v?{s}", "inner": {"url": "w"}}})")},
        {"object with a url member", json::parse(R"({"url": "u"})"), json::parse(R"({"url": "u"})")},
        {"plain text", json("u"), json("u")},
        {"null", json(nullptr), json(nullptr)},
        {"nested array", json::parse(R"([[{"url": "u"}]])"), json::parse(R"([[{"url": "u"}]])")},
    };
    // Has no leading question mark, because the expected texts already contain it in front of the
    // placeholder.
    const std::string query = "cuid=" + test_peer().client_id + "&signature=";
    for (const auto& c : cases) {
        const auto scenario = make_scenario({{"results", {{"get-film-profile-list", c.result}}}});
        auto client = peer_client(scenario.api);
        const auto reply = call(*client, "get-film-profile-list");
        ASSERT_TRUE(reply) << c.name << ": " << reply.error().message();
        // The signature is taken from the peer's own computation, so a client that signed urls
        // with some other value would be caught.
        const std::string signature = scenario_requests(scenario.id)[0]["expected_signature"].get<std::string>();
        std::string expected = c.expected.dump();
        // Replaces one placeholder per round and ends when find() reports none; 3 is the length of
        // "{s}". A row without a placeholder keeps its text, which is how unchanged results are
        // checked.
        for (std::size_t at; (at = expected.find("{s}")) != std::string::npos;) {
            expected.replace(at, 3, query + signature);
        }
        // Comparing the dumped text is reliable here because both sides write their object members
        // in sorted key order.
        EXPECT_EQ(reply->dump(), expected) << c.name;
    }

    // A url that is not a text cannot be extended, and it rejects the whole result instead of
    // being passed over.
    const auto bad = make_scenario({{"results", {{"get-film-profile-list", json::parse(R"([{"url": 5}])")}}}});
    const auto refused = call(*peer_client(bad.api), "get-film-profile-list");
    ASSERT_FALSE(refused);
    EXPECT_EQ(refused.error().code(), 400);
    EXPECT_EQ(refused.error().message(),
              "Vorlance error: the service reply could not be read: [json.exception.type_error.302] type must be "
              "string, but is number");
}

// How each kind of reply reaches the caller: a result, or an Error with the
// code and text below (a text ending in "*" is a prefix). The broken and slow
// transfers among them end within the client's time limit, never later.
TEST(ClientTest, RepliesMapToResultsOrErrors) {
    // A row gives the peer's setup and either success, where code and message are not looked at,
    // or the exact Error. "{host}" in a message stands for the peer's host, which is filled in
    // when the row runs.
    struct Case {
        const char* name;
        json setup;
        bool resolves;
        int32_t code;
        std::string message;
        uint64_t timeout = 30;  // the client's whole-transfer limit, in seconds
    };
    const std::string not_read = "Vorlance error: the service reply could not be read: ";
    // Sets the entire reply body for the method, unlike "results", which replaces only the result
    // inside an otherwise normal reply. Rows about the error member need this.
    const auto reply = [](const char* text) {
        return json{{"replies", {{"get-film-profile-list", json::parse(text)}}}};
    };
    // The error code follows the rules of to_int32: true gives 1, 403.9 gives 403, and a text is
    // refused. A code that is absent or 0 becomes 500. The HTTP status does not decide the
    // outcome: a JSON error sent with status 500 keeps its own code, and the status appears only
    // in the text about a body that is not JSON. When a reply has both a result and an error, the
    // result wins.
    const Case cases[] = {
        {"error with code", {{"rpc_fault", "error-code"}}, false, -32001, "list unavailable"},
        {"error without code", {{"rpc_fault", "error-no-code"}}, false, 500, "service is busy"},
        {"error code 0", {{"rpc_fault", "error-code-zero"}}, false, 500, "failed quietly"},
        {"error code true", reply(R"({"error": {"code": true, "message": "m"}})"), false, 1, "m"},
        {"error code 403.9", reply(R"({"error": {"code": 403.9, "message": "m"}})"), false, 403, "m"},
        {"error code a text", reply(R"({"error": {"code": "7", "message": "m"}})"), false, 400,
         not_read + "[json.exception.type_error.302] type must be number, but is string"},
        {"error without message", reply(R"({"error": {"code": 7}})"), false, 400,
         not_read + "[json.exception.out_of_range.403] key 'message' not found"},
        {"error message not a text", reply(R"({"error": {"message": 7}})"), false, 400,
         not_read + "[json.exception.type_error.302] type must be string, but is number"},
        {"error a text",
         {{"rpc_fault", "error-string"}},
         false,
         400,
         not_read + "[json.exception.type_error.304] cannot use at() with string"},
        {"HTTP 500 with a JSON error", {{"rpc_fault", "http-500"}}, false, -32603, "internal error"},
        {"HTTP 503 page",
         {{"rpc_fault", "http-503"}},
         false,
         400,
         "Vorlance error: the service reply (HTTP status 503) is not JSON: *"},
        {"result and error", {{"rpc_fault", "result-and-error"}}, true, 0, ""},
        {"empty object", {{"rpc_fault", "empty-object"}}, false, 400, "Getting profile list error..."},
        {"empty array", {{"rpc_fault", "empty-array"}}, false, 400, "Getting profile list error..."},
        {"neither result nor error", reply(R"({"jsonrpc": "2.0", "id": "0"})"), false, 400,
         "Getting profile list error..."},
        {"not JSON",
         {{"rpc_fault", "not-json"}},
         false,
         400,
         "Vorlance error: the service reply (HTTP status 200) is not JSON: *"},
        {"404 page",
         {{"rpc_fault", "404"}},
         false,
         400,
         "Vorlance error: the service reply (HTTP status 404) is not JSON: *"},
        {"body cut short", {{"rpc_fault", "cut"}}, false, 400, "Network error with {host}: Transferred a partial file"},
        {"connection reset mid-body",
         {{"rpc_fault", "reset"}},
         false,
         400,
         "Network error with {host}: Failure when receiving data from the peer"},
        {"Content-Length beyond the body",
         {{"rpc_fault", "long-length"}},
         false,
         400,
         "Network error with {host}: Transferred a partial file"},
        {"Content-Length short of the body",
         {{"rpc_fault", "short-length"}},
         false,
         400,
         "Vorlance error: the service reply (HTTP status 200) is not JSON: *"},
        {"stall mid-body",
         {{"rpc_fault", "stall"}, {"stall", 10}},
         false,
         400,
         "Network error with {host}: Timeout was reached",
         1},
        {"trickle beyond the time limit",
         {{"rpc_fault", "slow"}, {"chunk_delay", 0.5}},
         false,
         400,
         "Network error with {host}: Timeout was reached",
         1},
        {"no Content-Length", {{"rpc_fault", "no-length"}}, true, 0, ""},
        {"slow body", {{"rpc_fault", "slow"}, {"chunk_delay", 0.1}}, true, 0, ""},
        {"delay within the limit", {{"rpc_fault", "delay"}, {"delay", 1.0}}, true, 0, ""},
    };
    for (const auto& c : cases) {
        const auto scenario = make_scenario(c.setup);
        // Goes through the typed profile call with json as the record type, so the records are
        // kept as they came and only the mapping of the reply is under test.
        const auto result =
            outcome(peer_client(scenario.api, peer_client_settings(), c.timeout)->get_film_profile_list<json>());
        // Asserted, not just expected, because the lines below read either the value or the error,
        // and reading the wrong one would be invalid.
        ASSERT_EQ(static_cast<bool>(result), c.resolves) << c.name;
        if (c.resolves) {
            EXPECT_EQ(result->size(), 2u) << c.name;
            continue;
        }
        EXPECT_EQ(result.error().code(), c.code) << c.name;
        std::string message = c.message;
        // The host is inserted at run time because it belongs to the running peer; 6 is the length
        // of "{host}".
        if (const auto at = message.find("{host}"); at != std::string::npos) message.replace(at, 6, peer_host());
        // With a trailing star, only the characters before it are compared. The rows that use it
        // end in details of the parser's own text, which the test leaves open.
        if (!message.empty() && message.back() == '*') {
            EXPECT_EQ(result.error().message().substr(0, message.size() - 1), message.substr(0, message.size() - 1))
                << c.name;
        } else {
            EXPECT_EQ(result.error().message(), message) << c.name;
        }
    }
}

TEST(ClientTest, ATransferBeyondTheTimeLimitFails) {
    // The peer waits 4 seconds and the client's limit is 1, so the limit has to end the transfer
    // before an otherwise good reply arrives.
    const auto scenario = make_scenario({{"rpc_fault", "delay"}, {"delay", 4.0}});
    const auto result = outcome(peer_client(scenario.api, peer_client_settings(), 1)->get_benchmark_resolutions());
    ASSERT_FALSE(result);
    EXPECT_EQ(result.error(), Error(400, "Network error with " + peer_host() + ": Timeout was reached"));
}

// The certificate must come from the trusted authority and name the host the
// call went to, and the authorities the settings name must be readable. The
// refusal says which of these failed, with the host and the file.
TEST(ClientTest, TheServerCertificateIsAlwaysVerified) {
    const auto scenario = make_scenario();
    // The directory is fresh, so a file of this name cannot be left over from another run.
    const std::string absent = (vorlance::testing::fresh_test_dir() / "absent-ca.pem").string();
    // Changes only the CA file and keeps the peer's valid identity, so a refusal cannot come from
    // the signing settings.
    const auto with_ca = [](std::string ca_file) {
        auto settings = peer_client_settings();
        settings.ca_file = std::move(ca_file);
        return settings;
    };
    std::string wrong_host = scenario.api;
    // Swaps the address at the front of the url and keeps the path, so the call still leads to the
    // same scenario but under a name that the certificate does not cover.
    wrong_host.replace(0, test_peer().address.size(), test_peer().wrong_host_address);
    struct Case {
        const char* name;
        std::string api;
        ClientSettings settings;
        std::string says;
    };
    const std::string untrusted =
        "the server's certificate is not trusted (self-signed certificate in certificate chain)";
    // An empty CA file setting means the system's authorities, which do not know the peer's. The
    // settings file serves in the last row as a file that exists and can be read but holds no
    // certificate.
    const Case cases[] = {
        {"the system's authorities", scenario.api, with_ca(""), untrusted},
        {"an unrelated authority", scenario.api, with_ca(test_peer().other_ca_file), untrusted},
        {"a certificate for another host name", wrong_host, peer_client_settings(),
         "the server's certificate is for another host than 127.0.0.1"},
        {"a CA file that is not there", scenario.api, with_ca(absent),
         "the CA file " + absent +
             " named in the settings (service_ca_file) cannot be read: No such file or directory"},
        {"a CA file that holds no certificate", scenario.api, with_ca(test_peer().settings_file),
         "the CA file " + test_peer().settings_file +
             " named in the settings (service_ca_file) cannot be read: it holds no certificate that can be read"},
    };
    for (const auto& c : cases) {
        const auto result = outcome(peer_client(c.api, c.settings)->get_benchmark_resolutions());
        ASSERT_FALSE(result) << c.name;
        const std::string host = c.api.substr(8, c.api.find('/', 8) - 8);
        EXPECT_EQ(result.error(), Error(400, "Network error with " + host + ": " + c.says)) << c.name;
    }
    // The five rows share one scenario. An empty record shows that each call ended in the
    // handshake or earlier, before a signed request went out.
    EXPECT_TRUE(scenario_requests(scenario.id).empty());
}

// A reply is read up to 64 MiB, far beyond any list the service sends; one
// byte more is refused rather than held in memory.
TEST(ClientTest, RepliesAreCappedAt64MiB) {
    // 64 << 20 is 67108864, the largest size still accepted, so this row and the one below sit on
    // either side of the limit.
    const auto within = make_scenario({{"rpc_fault", "oversized"}, {"size", 64 << 20}});
    const auto read = call(*peer_client(within.api), "get-film-profile-list");
    ASSERT_TRUE(read) << read.error().message();
    // get_ref reads the text in place and avoids a copy of some 64 MiB. The expected length is
    // 67108864 - 43 = 67108821.
    EXPECT_EQ(read->get_ref<const std::string&>().size(), (64u << 20) - 43)
        << "the reply less its 43 bytes of JSON around the text";

    const auto beyond = make_scenario({{"rpc_fault", "oversized"}, {"size", (64 << 20) + 1}});
    const auto refused = call(*peer_client(beyond.api), "get-film-profile-list");
    ASSERT_FALSE(refused);
    EXPECT_EQ(refused.error(), Error(400, "Vorlance error: the reply of " + peer_host() +
                                              " is larger than the 67108864 bytes a service reply may have"));
}

// An option the transfer library refuses fails the call with a text that
// names it, and nothing is sent. (An address longer than the library takes
// is one such value.)
TEST(ClientTest, ARefusedTransferOptionFailsTheCall) {
    const auto scenario = make_scenario();
    // 9 << 20 is 9437184 characters, more than the 8000000 bytes libcurl takes in one string. The
    // address still starts with the scenario's own, so a request that did go out would show up in
    // its record.
    const std::string long_address = scenario.api + "?" + std::string(9u << 20, 'a');
    const auto result = outcome(peer_client(long_address)->get_benchmark_resolutions());
    ASSERT_FALSE(result);
    EXPECT_EQ(result.error(),
              Error(400, "the transfer option CURLOPT_URL was refused: A libcurl function was given a bad argument"));
    EXPECT_TRUE(scenario_requests(scenario.id).empty());
}

// A call made under a cancel scope ends as soon as the scope says so, well
// before the service answers; one whose scope says so already sends nothing.
TEST(ClientTest, ACancelScopeGivesUpItsCalls) {
    const auto stalled = make_scenario({{"rpc_fault", "delay"}, {"delay", 50.0}});
    // Atomic because one thread sets it while the call's cancel check reads it.
    std::atomic<bool> cancelled{false};
    // Waits until the peer has recorded the request before it cancels. Without the wait the flag
    // could be set before the call was sent, and the test would cover only the case at its end.
    std::thread canceller([&] {
        while (scenario_requests(stalled.id).empty()) std::this_thread::sleep_for(std::chrono::milliseconds(20));
        cancelled = true;
    });
    // Declared outside the block with a throwaway Error so that the outcome outlives the scope it
    // is assigned in.
    Result<std::vector<benchmark::Resolution>> result = fail(0, "not run");
    {
        CallCancelScope scope([&] { return cancelled.load(); });
        // The limit of 60 seconds is longer than the peer's delay of 50. Without the cancellation
        // the call would succeed, so a failure cannot be mistaken for a timeout.
        result = outcome(peer_client(stalled.api, peer_client_settings(), 60)->get_benchmark_resolutions());
    }
    // Joined before the first assertion: a failed ASSERT returns from the test, and destroying a
    // thread that is still joinable ends the whole program.
    canceller.join();
    ASSERT_FALSE(result);
    EXPECT_EQ(result.error(), Error(400, "The request to " + peer_host() + " was cancelled"));

    const auto quiet = make_scenario();
    {
        // This condition holds from the start, so the call must be refused before sending; the
        // empty record below confirms it.
        CallCancelScope scope([] { return true; });
        EXPECT_FALSE(outcome(peer_client(quiet.api)->get_benchmark_resolutions()));
    }
    EXPECT_TRUE(scenario_requests(quiet.id).empty());
    // Outside the scope calls go out as ever.
    EXPECT_TRUE(outcome(peer_client(quiet.api)->get_benchmark_resolutions()));
}

// A call that cannot be signed or sent safely fails before anything goes out.
TEST(ClientTest, MissingSettingsFailClosed) {
    struct Case {
        const char* name;
        // Gets both the settings and the url, so a row can spoil exactly one of them while
        // everything else stays valid. The message then points at that one value.
        std::function<void(ClientSettings&, std::string&)> change;
        std::string message;
    };
    const std::string prefix = "Vorlance error: the profile service client is not configured: ";
    const Case cases[] = {
        {"no address", [](ClientSettings&, std::string& url) { url.clear(); },
         prefix + "the service address (setting service_url) is missing"},
        {"no client id", [](ClientSettings& s, std::string&) { s.client_id.clear(); },
         prefix + "the client id (setting client_id) is missing"},
        {"no private key", [](ClientSettings& s, std::string&) { s.private_key.clear(); },
         prefix + "the client private key (setting client_private_key) is missing"},
        {"key not base58check", [](ClientSettings& s, std::string&) { s.private_key += "x"; },
         "Vorlance error: the client_private_key setting does not hold a usable key: base58 check string decode "
         "error"},
        {"key of 32 bytes",
         [](ClientSettings& s, std::string&) {
             // The encoding and its check bytes are correct here, so the key passes decoding and
             // fails only on its length of 32 where 64 is required. The row before it fails
             // earlier, in the decoding itself.
             s.private_key = ed25519::base58check_encode(std::vector<uint8_t>(32, 7));
         },
         "Vorlance error: the client_private_key setting does not hold a usable key: size of decoded vector is not "
         "equal to expected size: 32 <> 64"},
        {"plain http", [](ClientSettings&, std::string& url) { url.replace(0, 5, "http"); },
         "Vorlance error: the profile service address must be an https:// address"},
    };
    for (const auto& c : cases) {
        // A new scenario for each row makes the empty record below speak for that row alone.
        const auto scenario = make_scenario();
        auto settings = peer_client_settings();
        std::string url = scenario.api;
        c.change(settings, url);
        const auto result = outcome(peer_client(url, settings)->get_benchmark_resolutions());
        ASSERT_FALSE(result) << c.name;
        EXPECT_EQ(result.error(), Error(400, c.message)) << c.name;
        EXPECT_TRUE(scenario_requests(scenario.id).empty()) << c.name;
    }

    // Settings that could not be read make every call fail with their Error.
    const auto scenario = make_scenario();
    // The failed settings are handed over in place of good ones, and making the client does not
    // fail; the Error surfaces from the call. It keeps its code 605 and its text, without the 400
    // and the prefix used for missing values.
    const auto refused =
        outcome(peer_client(scenario.api, fail(605, "settings file refused"))->get_camera_references());
    ASSERT_FALSE(refused);
    EXPECT_EQ(refused.error(), Error(605, "settings file refused"));
}

TEST(ClientTest, TheIdentityComesFromTheSettingsFile) {
    // VORLANCE_SETTINGS names the file the peer wrote (owner-only, as required).
    const auto read = ClientSettings::from_process();
    ASSERT_TRUE(read) << read.error().message();
    EXPECT_EQ(read->client_id, test_peer().client_id);
    EXPECT_EQ(read->session, test_peer().session);
    EXPECT_EQ(read->ca_file, test_peer().ca_file);

    const auto scenario = make_scenario();
    // No identity is passed in here, unlike in the other tests. The valid signature recorded by
    // the peer therefore shows that the client took its id, key and session from the process
    // settings.
    auto client = make_client(scenario.api, "com.vorlance.test", "unused", "network tests", "", 60);
    EXPECT_TRUE(outcome(client->get_benchmark_resolutions()));
    EXPECT_TRUE(scenario_requests(scenario.id)[0]["signature_valid"].get<bool>());
}

}  // namespace
}  // namespace vorlance::network
