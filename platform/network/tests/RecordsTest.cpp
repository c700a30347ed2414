// The service's records and values read and written without a server: the
// element walk, the number conversions, the camera reference and benchmark
// records, url escaping and the download session's slots.

#include <gtest/gtest.h>

#include <limits>
#include <string>
#include <vector>

#include "vorlance/network/Benchmark.h"
#include "vorlance/network/CameraReferences.h"
#include "vorlance/network/Deferred.h"
#include "vorlance/network/Fetcher.h"
#include "vorlance/network/JsonValues.h"
#include "vorlance/network/ProfileInfoProtocol.h"

namespace vorlance::network {
namespace {

using nlohmann::json;

// Runs the action and returns the text of the json::type_error it throws. Any other exception type
// passes through and fails the test. An action that does not throw yields "no type error", which
// no expected message equals, so a missing throw shows up as an ordinary mismatch.
std::string type_error_text(const std::function<void()>& action) {
    try {
        action();
    } catch (const json::type_error& e) {
        return e.what();
    }
    return "no type error";
}

// A scalar counts as its own single element, while null and empty containers give no visit. A
// nested container is handed over whole: the first case visits {"b": 2} once and never the 2
// inside it.
TEST(JsonValuesTest, TheWalkVisitsDirectElementsOnly) {
    struct Case {
        const char* text;
        std::vector<json> visited;
    };
    // The object case lists a, m, z although the text has z first, because nlohmann::json keeps
    // object members in a map sorted by key.
    const Case cases[] = {
        {R"([1, "a", {"b": 2}])", {1, "a", json{{"b", 2}}}},
        {R"({"z": 1, "a": [2], "m": {"x": 3}})", {json::array({2}), json{{"x", 3}}, 1}},  // in name order
        {R"("text")", {"text"}},
        {"42", {42}},
        {"false", {false}},
        {"null", {}},
        {"[]", {}},
        {"{}", {}},
    };
    for (const auto& c : cases) {
        std::vector<json> visited;
        const json value = json::parse(c.text);
        for_each_element(value, [&](const json& element) { visited.push_back(element); });
        EXPECT_EQ(visited, c.visited) << c.text;
    }
}

// Integers and fractions convert by different rules. An integer wraps to the target's width, so -1
// becomes the largest uint64_t. A fraction is cut towards zero first, so -2.9 becomes -2 and,
// unsigned, 2^64 - 2.
TEST(JsonValuesTest, NumberConversions) {
    struct Case {
        const char* text;
        int32_t as_int32;
        uint64_t as_uint64;
    };
    const uint64_t max64 = std::numeric_limits<uint64_t>::max();
    // A number written with an exponent parses as floating point, so 1e12 follows the fraction
    // rule and stops at 2147483647. 4294967297 is 2^32 + 1 and stays an integer, leaving 1 in its
    // low 32 bits. In the last row all 64 bits are set, and the low 32 read as a signed number
    // give -1.
    const Case cases[] = {
        {"7", 7, 7},
        {"-1", -1, max64},
        {"2.9", 2, 2},
        {"-2.9", -2, static_cast<uint64_t>(-2)},
        {"4294967297", 1, 4294967297ULL},        // an integer keeps its low 32 bits
        {"1e12", 2147483647, 1000000000000ULL},  // a fraction beyond the range saturates
        {"-1e12", -2147483647 - 1, static_cast<uint64_t>(-1000000000000LL)},
        {"1e30", 2147483647, max64},
        {"18446744073709551615", -1, max64},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(to_int32(json::parse(c.text)), c.as_int32) << c.text;
        EXPECT_EQ(to_uint64(json::parse(c.text)), c.as_uint64) << c.text;
    }
    // Booleans separate the two conversions: to_int32 takes them as 1 and 0, while to_uint64
    // throws. Text is refused even when it holds digits.
    EXPECT_EQ(to_int32(json(true)), 1);
    EXPECT_EQ(to_int32(json(false)), 0);
    EXPECT_EQ(type_error_text([] { to_uint64(json(true)); }),
              "[json.exception.type_error.302] type must be number, but is boolean");
    EXPECT_EQ(type_error_text([] { to_int32(json("3")); }),
              "[json.exception.type_error.302] type must be number, but is string");
}

// A missing key leaves the field's default, which is 1 for revision and empty for the description.
// A present key of an unusable type throws instead. A fractional revision is cut, 2.9 to 2, and
// true reads as 1 without an error.
TEST(CameraReferencesTest, RecordsReadWithDefaultsAndRefuseWrongTypes) {
    const auto format =
        json::parse(R"({"id": "f", "vendor_id": "v", "types": ["video"], "name": "n"})").get<camera::FormatInfo>();
    EXPECT_EQ(format.revision, 1);
    EXPECT_EQ(format.types, std::vector<std::string>{"video"});
    EXPECT_EQ(format.description, "");
    EXPECT_EQ(json::parse(R"({"revision": 2.9})").get<camera::FormatInfo>().revision, 2);
    EXPECT_EQ(json::parse(R"({"revision": true})").get<camera::FormatInfo>().revision, 1);

    // A value that is not an object is no error here: the array gives a record with its defaults,
    // even though it contains the text "id".
    const auto not_object = json::parse(R"(["id"])").get<camera::ModelInfo>();
    EXPECT_EQ(not_object.id, "");
    EXPECT_TRUE(not_object.formats.empty());

    struct Case {
        const char* text;
        std::function<void(const json&)> read;
        const char* error;
    };
    // The check reaches into arrays: in ["a", 1] the first entry is a valid string, yet the number
    // after it makes the whole read throw.
    const Case cases[] = {
        {R"({"revision": "2"})", [](const json& j) { j.get<camera::FormatInfo>(); },
         "type must be number, but is string"},
        {R"({"types": "video"})", [](const json& j) { j.get<camera::FormatInfo>(); },
         "type must be array, but is string"},
        {R"({"formats": ["a", 1]})", [](const json& j) { j.get<camera::ModelInfo>(); },
         "type must be string, but is number"},
        {R"({"caption": 5})", [](const json& j) { j.get<camera::VendorInfo>(); }, "type must be string, but is number"},
    };
    for (const auto& c : cases) {
        const json value = json::parse(c.text);
        EXPECT_EQ(type_error_text([&] { c.read(value); }), std::string("[json.exception.type_error.302] ") + c.error)
            << c.text;
    }
}

// A table that is null and one that is absent both give an empty list, and unknown keys beside the
// tables are ignored. Each table may be an object whose member names are not used: vendor "va"
// comes from its own id, not from the key "a".
TEST(CameraReferencesTest, ReferencesWalkTheirThreeTables) {
    const auto read = json::parse(R"({
        "camera_vendors": {"b": {"id": "vb"}, "a": {"id": "va"}},
        "camera_formats": null,
        "unrelated": 1
    })")
                          .get<camera::References>();
    // This has to be an ASSERT, since the next lines index the vector and would read past its end
    // if it were shorter.
    ASSERT_EQ(read.vendors.size(), 2u);
    EXPECT_EQ(read.vendors[0].id, "va");  // member values in name order
    EXPECT_EQ(read.vendors[1].id, "vb");
    EXPECT_TRUE(read.models.empty());
    EXPECT_TRUE(read.formats.empty());

    // The tables are looked for in the top-level object only. The array's element does hold a
    // camera_vendors table, but it is not searched.
    const auto from_array = json::parse(R"([{"camera_vendors": [{"id": "v"}]}])").get<camera::References>();
    EXPECT_TRUE(from_array.vendors.empty());
}

// Comparing whole objects catches both a missing and an extra key, so fields left empty must still
// be written as "" to pass. The order of keys plays no part in the comparison.
TEST(CameraReferencesTest, WritingPutsOutEveryKeyAndReadsBack) {
    camera::ModelInfo model;
    model.id = "m";
    model.formats = {"f1", "f2"};
    const json written = model;
    EXPECT_EQ(written, json::parse(R"({"id": "m", "name": "", "caption": "", "description": "",
                                       "formats": ["f1", "f2"], "vendor_id": ""})"));
    camera::FormatInfo format;
    format.id = "f";
    format.revision = 7;
    format.types = {"photo"};
    const json format_json = format;
    EXPECT_EQ(format_json, json::parse(R"({"id": "f", "revision": 7, "vendor_id": "", "types": ["photo"],
                                           "name": "", "description": ""})"));
    EXPECT_EQ(format_json.get<camera::FormatInfo>().revision, 7);
    // The four values are given by position, so this also fixes the member order id, name,
    // caption, description. Swapping two members would compile, as all take strings, but fail
    // here.
    const json vendor = camera::VendorInfo{"v", "n", "c", "d"};
    EXPECT_EQ(vendor, json::parse(R"({"id": "v", "name": "n", "caption": "c", "description": "d"})"));
}

// These readers report a missing key through the returned Error, with code 604 and the record's
// name in the message, and do not throw. A default Error() has code 0 and means success.
TEST(BenchmarkRecordsTest, ReadersReportMissingKeysAndKeepDefaults) {
    struct Case {
        const char* text;
        int32_t code;
        const char* message;
    };
    const Case resolutions[] = {
        {R"({"id": "hd", "name": "HD", "width": 1920, "height": 1080})", 0, ""},
        {R"({"id": "hd", "name": "HD", "width": 1920})", 604, "Resolution json format error"},
        {R"([1920, 1080])", 604, "Resolution json format error"},
    };
    for (const auto& c : resolutions) {
        benchmark::Resolution record;
        const Error error = benchmark::read_json(json::parse(c.text), record);
        EXPECT_EQ(error.code(), c.code) << c.text;
        if (c.code) {
            EXPECT_EQ(error.message(), c.message);
            // The second case has a width of 1920 but no height, and the width still stays 0: a
            // refused record does not take over the keys that were present.
            EXPECT_EQ(record.width, 0u);
        } else {
            EXPECT_EQ(record.width, 1920u);
            EXPECT_EQ(record.height, 1080u);
        }
    }
    benchmark::Measurement measurement;
    EXPECT_EQ(benchmark::read_json(json::parse(R"({"count": 3})"), measurement),
              Error(604, "Measurement json format error"));
    // The count is cut like the other fractions, 2.5 to 2.
    EXPECT_EQ(benchmark::read_json(json::parse(R"({"count": 2.5, "duration": 7})"), measurement), Error());
    EXPECT_EQ(measurement.count, 2);
    EXPECT_EQ(measurement.duration, 7u);

    // The measurement key is required, though its object may be empty. is_published is optional
    // and stays false when absent.
    benchmark::Hardware hardware;
    EXPECT_EQ(benchmark::read_json(json::parse(R"({"id": "h", "name": "n"})"), hardware),
              Error(604, "Hardware json format error"));
    EXPECT_EQ(benchmark::read_json(json::parse(R"({"id": "h", "name": "n", "measurement": {}})"), hardware), Error());
    EXPECT_TRUE(hardware.measurement.empty());
    EXPECT_FALSE(hardware.is_published);
    // A malformed measurement is kept at its defaults.
    EXPECT_EQ(benchmark::read_json(
                  json::parse(R"({"id": "h", "name": "n", "is_published": true, "measurement": {"hd": {"count": 3}}})"),
                  hardware),
              Error());
    // The entry's presence must be checked before operator[] is used. On a missing key operator[]
    // would insert a default measurement, and the zero checks below would then pass without
    // anything having been read.
    ASSERT_EQ(hardware.measurement.count("hd"), 1u);
    EXPECT_EQ(hardware.measurement["hd"].count, 0);
    EXPECT_EQ(hardware.measurement["hd"].duration, 0u);
    EXPECT_TRUE(hardware.is_published);
}

// A wrong type is kept apart from a missing key: it throws json::type_error where a missing key
// returns an Error with code 604. Callers therefore have to expect both. Booleans and numbers do
// not stand in for each other: a width of true and an is_published of 1 are both refused.
TEST(BenchmarkRecordsTest, PresentKeysOfTheWrongTypeThrow) {
    struct Case {
        const char* text;
        bool hardware;
        const char* error;
    };
    const Case cases[] = {
        {R"({"id": 1, "name": "n", "width": 1, "height": 1})", false, "type must be string, but is number"},
        {R"({"id": "i", "name": "n", "width": true, "height": 1})", false, "type must be number, but is boolean"},
        {R"({"id": "i", "name": "n", "measurement": []})", true, "type must be object, but is array"},
        {R"({"id": "i", "name": "n", "is_published": 1, "measurement": {}})", true,
         "type must be boolean, but is number"},
    };
    for (const auto& c : cases) {
        benchmark::Resolution resolution;
        benchmark::Hardware hardware;
        const json value = json::parse(c.text);
        EXPECT_EQ(type_error_text([&] {
                      // The flag picks the overload through the record's type. The returned Error
                      // is dropped because these cases are about the exception.
                      c.hardware ? benchmark::read_json(value, hardware) : benchmark::read_json(value, resolution);
                  }),
                  std::string("[json.exception.type_error.302] ") + c.error)
            << c.text;
    }
}

TEST(BenchmarkRecordsTest, WrittenHardwareReadsBack) {
    benchmark::Hardware hardware;
    hardware.id = "h1";
    hardware.name = "Workstation";
    hardware.is_published = true;
    // The braces fill count first and then duration, as the checks at the end confirm.
    hardware.measurement["hd"] = {12, 3400};
    benchmark::Hardware read;
    ASSERT_EQ(benchmark::read_json(benchmark::write_json(hardware), read), Error());
    EXPECT_EQ(read.id, "h1");
    EXPECT_EQ(read.name, "Workstation");
    EXPECT_TRUE(read.is_published);
    EXPECT_EQ(read.measurement["hd"].count, 12);
    EXPECT_EQ(read.measurement["hd"].duration, 3400u);
}

// Characters that structure the url (: / ? & =) stay as they are, so the query still splits into
// the same parameters. A space becomes "+", so a literal plus has to become %2b to remain
// distinguishable. "#" is escaped and cannot start a fragment. Hex digits are lower case.
TEST(ResourceUrlTest, EscapingKeepsTheSignedQuery) {
    struct Case {
        std::string url;
        std::string escaped;
    };
    const Case cases[] = {
        {"https://h/a b%.mlut?cuid=c&signature=S1", "https://h/a+b%25.mlut?cuid=c&signature=S1"},
        {"https://h/x#y+z,w;v", "https://h/x%23y%2bz%2cw%3bv"},
        {"https://h/!'()*-._~:=?&", "https://h/!'()*-._~:=?&"},
        {std::string("https://h/\x01\x7f\xc3\xa9", 14), "https://h/%01%7f%c3%a9"},
    };
    for (const auto& c : cases) EXPECT_EQ(escape_resource_url(c.url), c.escaped) << c.url;
    EXPECT_EQ(url_without_query("https://h/a.mlut?cuid=c&signature=S"), "https://h/a.mlut");
    EXPECT_EQ(url_without_query("https://h/a.mlut"), "https://h/a.mlut");
}

// Events go only to a slot that is filled at the moment of the call. The expected list has three
// entries from seven notifications: one came before the slots were set, one was a success, and two
// followed clear_handlers().
TEST(DeferredTest, SlotsDropEventsTheyDoNotTake) {
    Deferred<const ProfileInfoProtocol> session;
    std::vector<std::string> seen;
    ProfileInfoProtocol item;
    item.id = "p";
    session.notify_started(item);  // no slot: dropped, not replayed later
    session.item_started = [&](const ProfileInfoProtocol& i) { seen.push_back("started " + i.id); };
    session.item_fetched = [&](const ProfileInfoProtocol& i) { seen.push_back("fetched " + i.id); };
    session.error = [&](const Error& e) { seen.push_back("error " + std::to_string(e.code())); };
    session.notify_started(item);
    session.notify_fetched(item);
    session.notify_error(Error());  // success is no event
    session.notify_error(Error(403, "refused"));
    session.clear_handlers();
    session.notify_started(item);
    session.notify_error(Error(400, "after the end"));
    EXPECT_EQ(seen, (std::vector<std::string>{"started p", "fetched p", "error 403"}));
    EXPECT_FALSE(session.progress);
    EXPECT_FALSE(session.finally);
}

}  // namespace
}  // namespace vorlance::network
