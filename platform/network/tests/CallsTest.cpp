// The profile list, camera reference and benchmark calls against the HTTPS
// test peer: what each call sends and how its reply is decoded.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "NetworkTestSupport.h"

namespace vorlance::network {
namespace {

using namespace testing;
using nlohmann::json;

// A list record of the tests' own, read the way the profile records are:
// "id" required, the rest optional, wrong types refused.
struct ListedProfile {
    std::string id;
    std::string caption;
    std::string url;
};

// The JSON library finds this overload through the argument types when a list is decoded. at()
// throws 403 for a missing "id" and 304 for a record that is not an object or array, and get_to()
// throws 302 for a wrong type; the rejection texts expected further down come from these.
void from_json(const json& j, ListedProfile& record) {
    j.at("id").get_to(record.id);
    read_member(j, "caption", record.caption);
    read_member(j, "url", record.url);
}

// Ends just before the signature's value, so it can only serve as part of a prefix to compare
// with.
std::string signed_query() {
    return "?cuid=" + test_peer().client_id + "&signature=";
}

TEST(ProfileListsTest, EachKindAsksItsMethodForTheWholeList) {
    const auto scenario = make_scenario();
    auto client = peer_client(scenario.api);
    // The template argument picks the record type, so the client can fill a type declared here in
    // the test as long as a from_json for it exists.
    const auto films = outcome(client->get_film_profile_list<ListedProfile>());
    const auto prints = outcome(client->get_print_profile_list<ListedProfile>());
    const auto cameras = outcome(client->get_camera_profile_list<ListedProfile>());
    // Stops the test if a call failed, because the lines below dereference all three outcomes.
    ASSERT_TRUE(films && prints && cameras);
    ASSERT_EQ(films->size(), 2u);
    EXPECT_EQ((*films)[0].id, "film-portra-like");
    EXPECT_EQ((*films)[1].caption, "Grey Classic 100");
    EXPECT_EQ(prints->at(0).id, "print-cool");
    EXPECT_EQ(cameras->at(0).id, "camera-alpha-log");
    // The download urls arrive signed and point back at the peer.
    EXPECT_EQ((*films)[0].url.rfind(scenario.files + "/film-a.mlut" + signed_query(), 0), 0u);

    const json seen = scenario_requests(scenario.id);
    ASSERT_EQ(seen.size(), 3u);
    // Kept in the order of the calls above, since recorded request i is compared with name i.
    const char* methods[] = {"get-film-profile-list", "get-print-profile-list", "get-camera-profile-list"};
    for (int i = 0; i < 3; ++i) {
        EXPECT_EQ(seen[i]["method"], methods[i]);
        EXPECT_EQ(seen[i]["params"]["all"], true);
        EXPECT_EQ(seen[i]["params"].size(), 3u);  // all, cuid, signature
        EXPECT_TRUE(seen[i]["signature_valid"].get<bool>());
    }
}

// The list call accepts an array, an object or null as its result, and one unreadable record
// rejects the whole list: the readable "p" in the first rejected row is not handed out on its own.
TEST(ProfileListsTest, ResultShapesAndRecordsThatCannotBeRead) {
    struct Case {
        const char* name;
        const char* result;
        std::vector<std::string> ids;  // empty with a message: rejected
        std::string message;
    };
    // The client puts this text before the JSON library's own exception text, and the Error has
    // code 400 whichever library exception it was.
    const std::string not_read = "Vorlance error: the service reply could not be read: ";
    // The object row is written with b before a, yet yields "first" and then "second": the
    // library's default object keeps its keys sorted, and the list follows that order. A null
    // result reads as an empty list, not as an error.
    const Case cases[] = {
        {"empty array", "[]", {}, ""},
        {"null", "null", {}, ""},
        {"object of profiles", R"({"b": {"id": "second"}, "a": {"id": "first"}})", {"first", "second"}, ""},
        {"second lacks a required key",
         R"([{"id": "p"}, {"caption": "no id"}])",
         {},
         not_read + "[json.exception.out_of_range.403] key 'id' not found"},
        {"a key of the wrong type",
         R"([{"id": 5}])",
         {},
         not_read + "[json.exception.type_error.302] type must be string, but is number"},
        {"a plain value", R"("p")", {}, not_read + "[json.exception.type_error.304] cannot use at() with string"},
    };
    for (const auto& c : cases) {
        // The reply is set when the scenario is made, so each row needs its own. The nested braces
        // build JSON objects, because the library reads a list of pairs that start with a string
        // as members.
        const auto scenario = make_scenario({{"results", {{"get-print-profile-list", json::parse(c.result)}}}});
        const auto list = outcome(peer_client(scenario.api)->get_print_profile_list<ListedProfile>());
        // An empty message marks a row that must succeed. That is how the empty array and null
        // rows can expect no ids without being taken for rejections.
        if (!c.message.empty()) {
            ASSERT_FALSE(list) << c.name;
            EXPECT_EQ(list.error(), Error(400, c.message)) << c.name;
            continue;
        }
        ASSERT_TRUE(list) << c.name << ": " << list.error().message();
        std::vector<std::string> ids;
        for (const auto& record : *list) ids.push_back(record.id);
        EXPECT_EQ(ids, c.ids) << c.name;
    }
}

TEST(CameraReferencesCallTest, DecodesTheThreeTablesFromOnlySignedParameters) {
    const auto scenario = make_scenario();
    const auto references = outcome(peer_client(scenario.api)->get_camera_references());
    ASSERT_TRUE(references) << references.error().message();
    // The sizes are asserted before the elements are read, since indexing a vector beyond its end
    // is undefined and would not fail cleanly.
    ASSERT_EQ(references->vendors.size(), 2u);
    EXPECT_EQ(references->vendors[0].caption, "Alpha");
    EXPECT_EQ(references->vendors[1].description, "");
    ASSERT_EQ(references->models.size(), 1u);
    EXPECT_EQ(references->models[0].formats, (std::vector<std::string>{"format-alpha-log", "format-alpha-raw"}));
    EXPECT_EQ(references->models[0].vendor_id, "vendor-alpha");
    ASSERT_EQ(references->formats.size(), 2u);
    EXPECT_EQ(references->formats[0].revision, 2);
    EXPECT_EQ(references->formats[1].revision, 1);  // absent: 1
    EXPECT_EQ(references->formats[1].types, (std::vector<std::string>{"photo", "video"}));

    const json seen = scenario_requests(scenario.id);
    ASSERT_EQ(seen.size(), 1u);
    EXPECT_EQ(seen[0]["method"], "get-camera-references");
    EXPECT_EQ(seen[0]["params"].size(), 2u);  // cuid and signature only
}

// The outer shape is read leniently and the members strictly. An array in place of the object
// gives three empty tables, and a missing or null table is empty as well, but a member of the
// wrong type rejects the whole reply.
TEST(CameraReferencesCallTest, ReplyShapes) {
    struct Case {
        const char* name;
        const char* result;
        // Expected table sizes, compared only when the row succeeds; rejected rows carry zeros
        // that are not looked at.
        std::size_t vendors, models, formats;
        std::string message;  // not empty: rejected with it
    };
    // The rejected rows here all fail on a type, so the library's error number 302 can be part of
    // the shared prefix.
    const std::string not_read =
        "Vorlance error: the service reply could not be read: [json.exception.type_error.302] ";
    const Case cases[] = {
        {"an array", R"([{"camera_vendors": [{"id": "v"}]}])", 0, 0, 0, ""},
        {"formats null, models missing", R"({"camera_formats": null, "camera_vendors": [{"id": "v"}]})", 1, 0, 0, ""},
        {"a revision of 2.9", R"({"camera_formats": [{"id": "f", "revision": 2.9}]})", 0, 0, 1, ""},
        {"a revision that is a text", R"({"camera_formats": [{"revision": "2"}]})", 0, 0, 0,
         not_read + "type must be number, but is string"},
        {"types not an array", R"({"camera_formats": [{"types": "video"}]})", 0, 0, 0,
         not_read + "type must be array, but is string"},
        {"a format id that is a number", R"({"camera_models": [{"formats": [1]}]})", 0, 0, 0,
         not_read + "type must be string, but is number"},
    };
    for (const auto& c : cases) {
        const auto scenario = make_scenario({{"results", {{"get-camera-references", json::parse(c.result)}}}});
        const auto references = outcome(peer_client(scenario.api)->get_camera_references());
        if (!c.message.empty()) {
            ASSERT_FALSE(references) << c.name;
            EXPECT_EQ(references.error(), Error(400, c.message)) << c.name;
            continue;
        }
        ASSERT_TRUE(references) << c.name << ": " << references.error().message();
        EXPECT_EQ(references->vendors.size(), c.vendors) << c.name;
        EXPECT_EQ(references->models.size(), c.models) << c.name;
        EXPECT_EQ(references->formats.size(), c.formats) << c.name;
        // Only the row with revision 2.9 yields a format, so this shows that the fraction is cut
        // off, not rounded up to 3.
        if (c.formats) {
            EXPECT_EQ(references->formats[0].revision, 2) << c.name;
        }
    }
}

// The fault is set for this one method. The service's own code and text must arrive as sent,
// without the "could not be read" prefix that decoding failures get.
TEST(CameraReferencesCallTest, AServiceErrorRejectsUnchanged) {
    const auto scenario = make_scenario({{"method_faults", {{"get-camera-references", "error-code"}}}});
    const auto references = outcome(peer_client(scenario.api)->get_camera_references());
    ASSERT_FALSE(references);
    EXPECT_EQ(references.error(), Error(-32001, "list unavailable"));
}

TEST(BenchmarkCallsTest, ListsDecodeTheirRecords) {
    const auto scenario = make_scenario();
    auto client = peer_client(scenario.api);
    const auto resolutions = outcome(client->get_benchmark_resolutions());
    ASSERT_TRUE(resolutions);
    ASSERT_EQ(resolutions->size(), 2u);
    EXPECT_EQ((*resolutions)[0].id, "hd");
    EXPECT_EQ((*resolutions)[0].width, 1920u);
    EXPECT_EQ((*resolutions)[0].height, 1080u);

    // The argument travels as the "all" parameter, which the last check of this test looks up in
    // the second recorded request.
    const auto hardware = outcome(client->get_benchmark_list(false));
    ASSERT_TRUE(hardware);
    ASSERT_EQ(hardware->size(), 1u);
    EXPECT_EQ((*hardware)[0].name, "Workstation A");
    EXPECT_TRUE((*hardware)[0].is_published);
    // at() throws for a key that is absent, so a measurement lost in decoding fails the test here.
    EXPECT_EQ((*hardware)[0].measurement.at("uhd").count, 30);
    EXPECT_EQ((*hardware)[0].measurement.at("uhd").duration, 5200u);

    const json seen = scenario_requests(scenario.id);
    EXPECT_EQ(seen[0]["method"], "get-benchmark-resolutions");
    EXPECT_EQ(seen[0]["params"].size(), 2u);
    EXPECT_EQ(seen[1]["method"], "get-benchmark-list");
    EXPECT_EQ(seen[1]["params"]["all"], false);
}

// Two kinds of failure stay distinct. A record without a required member gives code 604 and a text
// naming the kind of record, while a member of the wrong type gives 400 with the JSON library's
// text behind the usual prefix.
TEST(BenchmarkCallsTest, RecordsThatCannotBeReadRejectTheList) {
    struct Case {
        const char* name;
        const char* method;
        const char* result;
        Error error;
    };
    const std::string not_read =
        "Vorlance error: the service reply could not be read: [json.exception.type_error.302] ";
    const Case cases[] = {
        {"a resolution without height", "get-benchmark-resolutions", R"([{"id": "a", "name": "A", "width": 1}])",
         Error(604, "Resolution json format error")},
        {"a width that is a text", "get-benchmark-resolutions",
         R"([{"id": "a", "name": "A", "width": "1", "height": 1}])",
         Error(400, not_read + "type must be number, but is string")},
        {"hardware without measurement", "get-benchmark-list", R"([{"id": "h", "name": "H"}])",
         Error(604, "Hardware json format error")},
        {"a measurement that is an array", "get-benchmark-list", R"([{"id": "h", "name": "H", "measurement": []}])",
         Error(400, not_read + "type must be object, but is array")},
    };
    for (const auto& c : cases) {
        const auto scenario = make_scenario({{"results", {{c.method, json::parse(c.result)}}}});
        auto client = peer_client(scenario.api);
        const bool resolutions = std::string(c.method) == "get-benchmark-resolutions";
        // The two calls yield lists of different types, so each branch is reduced to its Error,
        // the type both share. error() is read without testing the outcome first, so a row belongs
        // in this table only if its call fails.
        const Error error = resolutions ? outcome(client->get_benchmark_resolutions()).error()
                                        : outcome(client->get_benchmark_list(true)).error();
        EXPECT_EQ(error, c.error) << c.name;
    }

    // Edge values that do read: a negative width keeps its bit pattern, a
    // measurement without duration is kept at zero.
    const auto scenario = make_scenario(
        {{"results",
          {{"get-benchmark-resolutions", json::parse(R"([{"id": "a", "name": "A", "width": -1, "height": 2.9}])")},
           {"get-benchmark-list",
            json::parse(R"({"x": {"id": "h", "name": "H", "measurement": {"hd": {"count": 3}}}})")}}}});
    auto client = peer_client(scenario.api);
    const auto resolutions = outcome(client->get_benchmark_resolutions());
    ASSERT_TRUE(resolutions);
    // -1 as 64 unsigned bits is 2^64 - 1.
    EXPECT_EQ((*resolutions)[0].width, 18446744073709551615u);
    EXPECT_EQ((*resolutions)[0].height, 2u);
    // This reply is an object, not an array; the value under "x" is read as a record just like an
    // array element.
    const auto hardware = outcome(client->get_benchmark_list(true));
    ASSERT_TRUE(hardware);
    // The reply does hold a count of 3, but the entry is not taken in part: without a duration the
    // key "hd" exists and both of its numbers are 0.
    EXPECT_EQ((*hardware)[0].measurement.at("hd").count, 0);
    EXPECT_EQ((*hardware)[0].measurement.at("hd").duration, 0u);
}

TEST(BenchmarkCallsTest, UploadAndUpdateSendTheRecordAndResolveWithTheClient) {
    const auto scenario = make_scenario();
    auto client = peer_client(scenario.api);
    benchmark::Hardware hardware;
    hardware.id = "bench-9";
    // The two escaped bytes are one non-ASCII letter in UTF-8, so the comparison of the uploaded
    // record below also covers text beyond ASCII.
    hardware.name = "Laptop \xc3\xa9";
    hardware.measurement["hd"] = {5, 1234};
    const auto uploaded = outcome(client->upload_hardware_benchmark(hardware, true));
    ASSERT_TRUE(uploaded) << uploaded.error().message();
    // Both calls resolve with a pointer to the client they were made on, compared by address, and
    // not with content of the reply.
    EXPECT_EQ(uploaded->get(), client.get());
    const auto updated = outcome(client->update_hardware_benchmark("bench-9", false));
    ASSERT_TRUE(updated) << updated.error().message();
    EXPECT_EQ(updated->get(), client.get());

    const json seen = scenario_requests(scenario.id);
    ASSERT_EQ(seen.size(), 2u);
    EXPECT_EQ(seen[0]["method"], "upload-hardware-benchmark");
    EXPECT_EQ(seen[0]["params"]["is_published"], true);
    // The peer reports the uploaded record apart from the parameters. Comparing it with write_json
    // of the same object shows that nothing was lost or added on the way.
    EXPECT_EQ(seen[0]["uploaded"], benchmark::write_json(hardware));
    EXPECT_EQ(seen[1]["method"], "update-hardware-benchmark");
    EXPECT_EQ(seen[1]["params"]["id"], "bench-9");
    EXPECT_EQ(seen[1]["params"]["is_published"], false);

    const auto failing = make_scenario({{"rpc_fault", "error-no-code"}});
    // The fault's reply has an error without a code; the client fills in 500 and keeps the
    // service's text.
    const auto refused = outcome(peer_client(failing.api)->update_hardware_benchmark("x", true));
    ASSERT_FALSE(refused);
    EXPECT_EQ(refused.error(), Error(500, "service is busy"));
}

}  // namespace
}  // namespace vorlance::network
