/*
 * Checks that the bounded readers for JSON text and MessagePack accept documents up to a nesting
 * limit and refuse deeper, malformed or trailing input. Text cases are built by a nesting helper
 * and run through one function that turns the reader's result or exception into an enum, so a
 * single table can list expected outcomes. The remaining tests compare accepted values with those
 * of nlohmann::json and feed raw MessagePack bytes directly.
 */
#include "vorlance/foundation/BoundedJson.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace vorlance {
namespace {

using json = nlohmann::json;

// Alternates arrays and objects, starting with an array, so both kinds count towards the limit:
// nested(3) gives [{"k":[1]}].
std::string nested(std::size_t depth, const std::string& inner = "1") {
    std::string text;
    for (std::size_t i = 0; i < depth; ++i) text += (i % 2 ? "{\"k\":" : "[");
    text += inner;
    // Walks the indexes backwards so each closer gets the parity of its opener. The test comes
    // before the decrement, so the unsigned index ends after 0 instead of wrapping, and depth 0
    // runs no step.
    for (std::size_t i = depth; i-- > 0;) text += (i % 2 ? "}" : "]");
    return text;
}

enum class outcome_t { value, not_json, too_deep };

outcome_t outcome_of(const std::string& text, std::size_t limit, bool whole) {
    try {
        parse_json_bounded(text, limit, whole);
        return outcome_t::value;
    } catch (const json::parse_error&) {
        return outcome_t::not_json;
    } catch (const json_nesting_error& e) {
        // A wrong text fails the test but still returns too_deep, since EXPECT does not stop the
        // function.
        EXPECT_EQ(std::string(e.what()), "document nested deeper than " + std::to_string(limit) + " levels");
        return outcome_t::too_deep;
    }
}

// Every refusal is one of the two documented errors: an outside document
// never ends a reader with another exception or a stack overflow.
TEST(BoundedJson, DocumentsAreReadOrRefusedWithOneOfTwoErrors) {
    struct case_t {
        const char* name;
        std::string text;
        std::size_t limit;
        bool whole;
        outcome_t expected;
    };
    const case_t cases[] = {
        {"at the limit", nested(8), 8, true, outcome_t::value},
        {"one level too deep", nested(9), 8, true, outcome_t::too_deep},
        {"a hundred thousand levels", nested(100000), default_json_nesting, true, outcome_t::too_deep},
        {"unclosed and too deep", std::string(100000, '['), default_json_nesting, true, outcome_t::too_deep},
        {"scalars do not count", nested(8, "\"text\""), 8, true, outcome_t::value},
        {"number beyond a double", "{\"result\":1e400}", 8, true, outcome_t::not_json},
        {"negative number beyond a double", "[-1e400]", 8, true, outcome_t::not_json},
        {"text after the value", "{} x", 8, true, outcome_t::not_json},
        {"text after the value, not looked at", "{} x", 8, false, outcome_t::value},
        {"white space after the value", "{} \n", 8, true, outcome_t::value},
        {"empty", "", 8, true, outcome_t::not_json},
        {"NaN is not JSON", "[NaN]", 8, true, outcome_t::not_json},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(outcome_of(c.text, c.limit, c.whole), c.expected);
    }
}

TEST(BoundedJson, ValuesAreTheLibrarysOwn) {
    const std::string text = R"({"a":[1,2.5,"x",null,true],"b":{"c":{}}})";
    EXPECT_EQ(parse_json_bounded(text), json::parse(text));
    EXPECT_EQ(parse_msgpack_bounded(json::to_msgpack(json::parse(text))), json::parse(text));
}

TEST(BoundedJson, MessagePackIsBoundedAndWhole) {
    std::vector<uint8_t> deep(100000, 0x91);  // arrays of one element, never ended
    EXPECT_THROW(parse_msgpack_bounded(deep), json_nesting_error);
    // Eight one-element arrays around the integer 1: accepted with limit 8, refused with 7, so the
    // limit itself is still allowed.
    std::vector<uint8_t> at_limit(8, 0x91);
    at_limit.push_back(0x01);
    EXPECT_EQ(parse_msgpack_bounded(at_limit, 8).dump(), "[[[[[[[[1]]]]]]]]");
    EXPECT_THROW(parse_msgpack_bounded(at_limit, 7), json_nesting_error);
    // Two complete integers; the second is left over after the first value, which makes the input
    // malformed.
    std::vector<uint8_t> trailing = {0x01, 0x02};
    EXPECT_THROW(parse_msgpack_bounded(trailing), json::parse_error);
    EXPECT_THROW(parse_msgpack_bounded({}), json::parse_error);
}

}  // namespace
}  // namespace vorlance
