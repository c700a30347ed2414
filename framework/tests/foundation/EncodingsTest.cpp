#include "vorlance/foundation/Encodings.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace vorlance {
namespace {

std::vector<uint8_t> bytes_of(const std::string& text) {
    return std::vector<uint8_t>(text.begin(), text.end());
}

std::string decode(const std::string& text) {
    std::vector<uint8_t> out{'j', 'u', 'n', 'k'};  // must be cleared first
    base64_decode(bytes_of(text), out);
    return std::string(out.begin(), out.end());
}

TEST(Base64Test, Rfc4648Vectors) {
    struct Case {
        const char* encoded;
        const char* decoded;
    };
    const Case cases[] = {
        {"", ""},
        {"Zg==", "f"},
        {"Zm8=", "fo"},
        {"Zm9v", "foo"},
        {"Zm9vYg==", "foob"},
        {"Zm9vYmE=", "fooba"},
        {"Zm9vYmFy", "foobar"},
    };
    for (const auto& c : cases) EXPECT_EQ(decode(c.encoded), c.decoded) << c.encoded;
}

TEST(Base64Test, SkipsEverythingOutsideTheAlphabet) {
    struct Case {
        const char* encoded;
        const char* decoded;
    };
    const Case cases[] = {
        {"TWFu", "Man"},
        {"TWE=", "Ma"},
        {"TQ==", "M"},
        {"TW Fu\n", "Man"},
        {"QQ", "A"},
        {"QQ==", "A"},
        {"Q Q=\n", "A"},
        {"TWFuQ", "Man"},  // a lone trailing character gives nothing
        // Padding in the middle is skipped like any other byte, so the groups
        // run on across it: this is "TQTW" and "Fu".
        {"TQ==TWFu", "M\x04\xD6\x16"},
        {"=\r\n\t*", ""},
    };
    for (const auto& c : cases) EXPECT_EQ(decode(c.encoded), c.decoded) << c.encoded;

    // Every byte value, as a profile payload may hold.
    std::vector<uint8_t> out;
    base64_decode(bytes_of("AP8A/w=="), out);
    EXPECT_EQ(out, (std::vector<uint8_t>{0x00, 0xFF, 0x00, 0xFF}));
    base64_decode(bytes_of("+/+/"), out);
    EXPECT_EQ(out, (std::vector<uint8_t>{0xFB, 0xFF, 0xBF}));
}

std::u16string units(std::initializer_list<char16_t> list) {
    return std::u16string(list);
}

TEST(Utf16Test, WellFormedRoundTrips) {
    struct Case {
        std::string utf8;
        std::u16string utf16;
    };
    const Case cases[] = {
        {"", u""},
        {"abc", u"abc"},
        {"\xC3\xA9", units({0x00E9})},      // e with acute accent
        {"\xE2\x82\xAC", units({0x20AC})},  // euro sign
        {"\xEF\xBF\xBF", units({0xFFFF})},
        {"\xF0\x90\x80\x80", units({0xD800, 0xDC00})},  // U+10000, first pair
        {"\xF0\x9F\x98\x80", units({0xD83D, 0xDE00})},  // U+1F600
        {"\xF4\x8F\xBF\xBF", units({0xDBFF, 0xDFFF})},  // U+10FFFF, last pair
        {"a\xC3\xA9\xF0\x9F\x98\x80z", units({'a', 0x00E9, 0xD83D, 0xDE00, 'z'})},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(utf8_to_utf16(c.utf8), c.utf16) << c.utf8;
        EXPECT_EQ(utf16_to_utf8(c.utf16), c.utf8) << c.utf8;
    }
}

TEST(Utf16Test, IllFormedUtf8GivesOneReplacementPerMaximalSubpart) {
    constexpr char16_t R = 0xFFFD;
    struct Case {
        std::string utf8;
        std::u16string utf16;
    };
    const Case cases[] = {
        // The example of the Unicode Standard, table 3-8.
        {"\x61\xF1\x80\x80\xE1\x80\xC2\x62\x80\x63\x80\xBF\x64", units({'a', R, R, R, 'b', R, 'c', R, R, 'd'})},
        {"\xE2\x82", units({R})},                   // truncated at the end
        {"\xE2\x82x", units({R, 'x'})},             // the breaking byte is read again
        {"\xC0\xAF", units({R, R})},                // overlong lead
        {"\xE0\x80\xAF", units({R, R, R})},         // overlong three-byte form
        {"\xED\xA0\x80", units({R, R, R})},         // encoded surrogate
        {"\xF4\x90\x80\x80", units({R, R, R, R})},  // above U+10FFFF
        {"\xFF", units({R})},
        {"\x80", units({R})},
        {"\xC3", units({R})},
    };
    for (const auto& c : cases) EXPECT_EQ(utf8_to_utf16(c.utf8), c.utf16);
}

TEST(Utf16Test, UnpairedSurrogatesBecomeReplacementCharacters) {
    const std::string replacement = "\xEF\xBF\xBD";
    EXPECT_EQ(utf16_to_utf8(units({0xD800})), replacement);             // high at the end
    EXPECT_EQ(utf16_to_utf8(units({0xDC00, 'a'})), replacement + "a");  // lone low
    EXPECT_EQ(utf16_to_utf8(units({0xD83D, 'a'})), replacement + "a");  // high, then no low
    EXPECT_EQ(utf16_to_utf8(units({0xD83D, 0xD83D, 0xDE00})), replacement + "\xF0\x9F\x98\x80");
}

TEST(Utf16Test, LengthsAndTerminators) {
    // The string forms stop at the first zero unit.
    EXPECT_EQ(utf16_to_utf8(units({'a', 0, 'b'})), "a");
    EXPECT_EQ(utf8_to_utf16(std::string("a\0b", 3)), u"a");
    // The pointer form converts exactly the given length, zero bytes included,
    // or up to the terminator when the length is 0.
    const char text[] = "abcdef";
    EXPECT_EQ(utf8_to_utf16(text, 3), u"abc");
    EXPECT_EQ(utf8_to_utf16(text, 0), u"abcdef");
    EXPECT_EQ(utf8_to_utf16("a\0b", 3), units({'a', 0, 'b'}));
    EXPECT_EQ(utf8_to_utf16(nullptr, 0), u"");
    EXPECT_EQ(utf8_to_utf16(nullptr, 5), u"");
    // A length that cuts a sequence leaves a replacement for the cut part.
    EXPECT_EQ(utf8_to_utf16("\xC3\xA9", 1), units({0xFFFD}));
}

}  // namespace
}  // namespace vorlance
