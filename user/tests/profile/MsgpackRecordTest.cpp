/*
 * Checks that record_from_msgpack decodes a blob holding one whole value within max_record_nesting
 * and throws on the malformed or deeper ones. Two helpers build blobs of a chosen depth byte by
 * byte, so the tests can reach the limit, one level past it and far beyond.
 */
#include "vorlance/user/profile/MsgpackRecord.h"

#include <gtest/gtest.h>

#include <nlohmann/json.hpp>
#include <string>
#include <vector>

namespace vorlance::profile_json {
namespace {

using nlohmann::json;

// n one-element arrays around a null.
std::vector<uint8_t> nested_arrays(size_t n) {
    // 0x91 opens an array of one element and 0xc0 is nil, so n = 2 gives 91 91 c0, which is
    // [[null]].
    std::vector<uint8_t> blob(n, 0x91);
    blob.push_back(0xc0);
    return blob;
}

// n one-entry maps {"k": ...} around a null.
std::vector<uint8_t> nested_maps(size_t n) {
    std::vector<uint8_t> blob;
    for (size_t i = 0; i < n; ++i) blob.insert(blob.end(), {0x81, 0xa1, 'k'});
    blob.push_back(0xc0);
    return blob;
}

TEST(MsgpackRecord, DecodesOneWholeValue) {
    const json record = {{"id", "a"}, {"formats", {"f1", "f2"}}, {"exports", {{"count", 2}}}};
    EXPECT_EQ(record_from_msgpack(json::to_msgpack(record)), record);
    // Each level prints one pair of brackets around the four letters of null, so 64 levels give 2
    // * 64 + 4 = 132 characters.
    EXPECT_EQ(record_from_msgpack(nested_arrays(max_record_nesting)).dump().size(), 2 * max_record_nesting + 4);
}

TEST(MsgpackRecord, RefusesWhatIsNotExactlyOneShallowValue) {
    std::vector<uint8_t> trailing = json::to_msgpack(json{{"id", "a"}});
    trailing.push_back(0xc0);
    // The string still announces six bytes, but only five follow.
    std::vector<uint8_t> cut = json::to_msgpack(json{{"id", "abcdef"}});
    cut.pop_back();
    const struct {
        const char* name;
        std::vector<uint8_t> blob;
        const char* message;
    } cases[] = {
        {"empty", {}, "unexpected end of input"},
        {"cut short", cut, "unexpected end of input"},
        {"a byte after the value", trailing, "expected end of input"},
        {"a map with a number as key", {0x81, 0x01, 0x02}, "expected length specification"},
        {"one level too deep", nested_arrays(max_record_nesting + 1), "nested deeper than 64 levels"},
        // Deep enough to overflow the stack of a recursive reader.
        {"deeply nested", nested_arrays(1000000), "nested deeper than 64 levels"},
        {"deeply nested maps", nested_maps(300000), "nested deeper than 64 levels"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        try {
            record_from_msgpack(c.blob);
            ADD_FAILURE() << "decoded";
        } catch (const std::exception& e) {
            // Matches a part of the text, since the JSON library's own messages also carry an
            // error id and a position.
            EXPECT_NE(std::string(e.what()).find(c.message), std::string::npos) << e.what();
        }
    }
}

}  // namespace
}  // namespace vorlance::profile_json
