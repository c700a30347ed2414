/*
 * Checks the error type with its category and formatting helpers, the result type that carries it,
 * and the FNV-1a and CRC-32 hashes. An error pairs a code with an optional text of its own, and a
 * failed result gives that error back through an exception when its value is read. The hash tests
 * use known vectors, some of them evaluated at compile time.
 */
#include "vorlance/foundation/Error.h"
#include "vorlance/foundation/Hash.h"

#include <gtest/gtest.h>

#include <string>

namespace vorlance {
namespace {

TEST(ErrorTest, EmptyMessageFallsBackToCategoryText) {
    struct Case {
        int code;
        const char* stored;
        const char* expected;
        bool failure;
    };
    // A stored text wins. Without one the category supplies it: 300 has its own text, while 605
    // falls back to "Unknown error".
    const Case cases[] = {
        {0, "", "OK", false},
        {300, "", "Not supported format", true},
        {605, "", "Unknown error", true},
        {605, "File x could not be found", "File x could not be found", true},
    };
    for (const auto& c : cases) {
        Error e(make_error_code(c.code), c.stored);
        EXPECT_EQ(e.code(), c.code);
        EXPECT_EQ(e.message(), c.expected) << c.code;
        // An error converts to true when it is a failure, so code 0 gives false.
        EXPECT_EQ(static_cast<bool>(e), c.failure) << c.code;
        EXPECT_STREQ(e.category().name(), "Vorlance");
    }
}

TEST(ErrorTest, FormattingTruncatesAt1023Characters) {
    const std::string long_text(2000, 'x');
    const std::string formatted = format_error("%s", long_text.c_str());
    // The limit applies to the formatted part, and the 16-character prefix comes on top: 16 + 1023
    // = 1039.
    EXPECT_EQ(formatted.size(), 1039u);
    EXPECT_EQ(formatted.substr(0, 16), "Vorlance error: ");
    EXPECT_EQ(formatted.substr(16), std::string(1023, 'x'));
    EXPECT_EQ(format_string("%d", 7), "7");
    EXPECT_EQ(format_error("%d", 7), "Vorlance error: 7");
}

TEST(ErrorTest, EquivalenceComparesValuesOnly) {
    const std::error_code generic(42, std::generic_category());
    // The code belongs to the generic category, yet it matches because the value 42 is equal.
    EXPECT_TRUE(ErrorCategory::instance().equivalent(generic, 42));
    EXPECT_FALSE(ErrorCategory::instance().equivalent(generic, 43));
}

TEST(ErrorTest, ReadingAFailedResultThrowsWithTheError) {
    Result<int> good = 5;
    EXPECT_EQ(good.value(), 5);
    Result<int> bad = fail(602, "cannot open");
    ASSERT_FALSE(bad.has_value());
    try {
        (void)bad.value();
        // Reached only if value() returned. FAIL records the failure and leaves the test without
        // throwing, so the handler below cannot hide it.
        FAIL() << "value() of a failed result must throw";
    } catch (const bad_expected_access<Error>& e) {
        EXPECT_STREQ(e.what(), "bad_expected_access");
        EXPECT_EQ(e.error().code(), 602);
        EXPECT_EQ(e.error().message(), "cannot open");
    }
}

TEST(HashTest, Fnv1a64PublishedVectors) {
    EXPECT_EQ(fnv1a64(""), 0xcbf29ce484222325ULL);
    EXPECT_EQ(fnv1a64("a"), 0xaf63dc4c8601ec8cULL);
    EXPECT_EQ(fnv1a64("foobar"), 0x85944171f73967e8ULL);
    EXPECT_EQ(fnv1a64("film_gates_academy_super_35mm_137"), 0xd9a3f37f44b90a02ULL);
    // Fails the build, not the test run, if the hash stops being usable in constant expressions.
    static_assert(fnv1a64("a") == 0xaf63dc4c8601ec8cULL);
}

TEST(HashTest, Crc32PublishedVectors) {
    EXPECT_EQ(crc32(""), 0x00000000u);
    EXPECT_EQ(crc32("abc"), 0x352441C2u);
    EXPECT_EQ(crc32("123456789"), 0xCBF43926u);
    EXPECT_EQ(crc32("The quick brown fox jumps over the lazy dog"), 0x414FA339u);
    const unsigned char bytes[] = {'1', '2', '3', '4', '5', '6', '7', '8', '9'};
    // The array has no terminator, so sizeof gives 9 bytes and the result matches the text form
    // above.
    EXPECT_EQ(crc32(bytes, sizeof bytes), 0xCBF43926u);
    static_assert(crc32("abc") == 0x352441C2u);
}

}  // namespace
}  // namespace vorlance
