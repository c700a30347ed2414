// The key the profile passes hand to their caches: none for an empty path,
// and none, with the reason logged once per path, when the process has no
// key.
#include "ProfileKey.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "LogCapture.h"

namespace vorlance::processor::detail {
namespace {

TEST(ProfileKey, OnlyANonEmptyPathWithAKeyIsLookedUp) {
    const Result<std::vector<uint8_t>> key = std::vector<uint8_t>(32, 7);
    const Result<std::vector<uint8_t>> unset = std::vector<uint8_t>();
    const Result<std::vector<uint8_t>> refused =
        fail(Error(error_codes::not_accessible, "Vorlance error: the settings file is refused"));
    struct Case {
        const char* path;
        const Result<std::vector<uint8_t>>* key;
        bool looked_up;
        const char* logged;  // the error line, empty for none
    };
    const Case cases[] = {
        {"/p/film.xmp", &key, true, ""},
        {"", &key, false, ""},
        {"", &refused, false, ""},
        {"/p/film.xmp", &unset, false,
         " **********  Film Profile Cache error: no profile LUT key is set; /p/film.xmp is not read"},
        {"/p/film.xmp", &refused, false,
         " **********  Film Profile Cache error: Vorlance error: the settings file is refused"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.path) + " " + c.logged);
        testing::LogCapture log;
        const auto* found = profile_key_for("Film Profile Cache", c.path, *c.key);
        EXPECT_EQ(found != nullptr, c.looked_up);
        if (found) {
            EXPECT_EQ(found, &**c.key);
        }
        // Asked again (the next frame's update), it logs nothing more.
        EXPECT_EQ(profile_key_for("Film Profile Cache", c.path, *c.key) != nullptr, c.looked_up);
        const auto lines = log.lines();
        ASSERT_EQ(lines.size(), std::string(c.logged).empty() ? 0u : 1u);
        if (!lines.empty()) {
            EXPECT_TRUE(lines[0].is_error);
            EXPECT_EQ(lines[0].text, c.logged);
        }
    }
    // Another path without a key is news.
    testing::LogCapture log;
    EXPECT_FALSE(profile_key_for("Film Profile Cache", "/p/other.xmp", unset));
    EXPECT_EQ(log.lines().size(), 1u);
}

}  // namespace
}  // namespace vorlance::processor::detail
