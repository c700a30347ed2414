/*
 * Checks the system queries in two ways. Folder choice, version names and release parsing run over
 * fixed tables, while user name, host name and the probed version depend on the machine, so they
 * are checked against the system's own answer or for being non-empty.
 */
#include "vorlance/platform/winos/System.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <climits>
#include <string>

#include "TestEnv.h"

namespace vorlance::platform::winos {
namespace {

using vorlance::testing::ScopedEnv;

TEST(WinosSystem, LocalAppDataFolderFollowsTheEnvironment) {
    struct Case {
        const char* xdg;
        const char* home;
        const char* expected;  // null: the password database's home decides
    };
    const Case cases[] = {
        {"/data/xdg", "/home/u", "/data/xdg"},
        {"relative/xdg", "/home/u", "/home/u/.local/share"},  // not absolute: ignored
        {"", "/home/u", "/home/u/.local/share"},              // empty counts as unset
        {nullptr, "/home/u", "/home/u/.local/share"},
        {nullptr, "relative", nullptr},
        {nullptr, nullptr, nullptr},
    };
    for (const Case& c : cases) {
        // Both variables are set up for each case, so the values the test was started with do not
        // decide the result.
        ScopedEnv xdg("XDG_DATA_HOME", c.xdg);
        ScopedEnv home("HOME", c.home);
        const std::string dir = local_app_data_dir();
        if (c.expected) {
            EXPECT_EQ(dir, c.expected) << (c.xdg ? c.xdg : "(unset)");
        } else {
            // Never an empty root: either the account's own home or nothing.
            EXPECT_TRUE(dir.empty() || (dir.front() == '/' && dir.ends_with("/.local/share") && dir != "/.local/share"))
                << dir;
        }
    }
}

TEST(WinosSystem, NamesOfUserAndComputer) {
    {
        // The password database answers first; the variables are a fallback.
        ScopedEnv username("USERNAME", nullptr);
        // With both variables unset, a name can come only from the password database, so the
        // account running the test needs an entry there with a full name or a login name.
        ScopedEnv user("USER", nullptr);
        EXPECT_FALSE(user_display_name().empty());
    }
    char host[HOST_NAME_MAX + 1] = {};
    ASSERT_EQ(::gethostname(host, sizeof(host) - 1), 0);
    const std::string name = computer_name();
    // The expected text is worked out from this machine's host name, so the test holds whether or
    // not that name has a domain part.
    EXPECT_EQ(name, std::string(host).substr(0, std::string(host).find('.')));
    EXPECT_EQ(name.find('.'), std::string::npos);
}

TEST(WinosSystem, VersionNamesAndReleaseTexts) {
    struct Case {
        uint32_t major, minor;
        const char* name;
    };
    // The rows around 6.2 and 6.3 pin the exact matches, while 10.0 and 10.7 show that the minor
    // number does not matter for major 10.
    const Case names[] = {
        {6, 0, "Unknown Windows Version"},
        {6, 1, "Unknown Windows Version"},
        {6, 2, "Windows 8"},
        {6, 3, "Windows 8.1"},
        {6, 4, "Unknown Windows Version"},
        {10, 0, "Windows 10/11"},
        {10, 7, "Windows 10/11"},
        {5, 1, "Unknown Windows Version"},
        {11, 0, "Unknown Windows Version"},
    };
    for (const Case& c : names) EXPECT_EQ(os_version_name({c.major, c.minor}), c.name) << c.major << "." << c.minor;

    const auto debian = parse_os_release("6.1.0-18-amd64");
    // The assertion ends the test before a failed result would be dereferenced below.
    ASSERT_TRUE(debian);
    EXPECT_EQ(debian->major, 6u);
    EXPECT_EQ(debian->minor, 1u);
    const auto plain = parse_os_release("10.0");
    ASSERT_TRUE(plain);
    EXPECT_EQ(plain->major, 10u);
    EXPECT_EQ(plain->minor, 0u);
    // The empty text, ".1" and "v6.1" fail for want of a leading digit, "6" and "6-1" because no
    // dot follows the major number, and "6." because no digit follows the dot.
    for (const char* bad : {"", "6", "6.", ".1", "v6.1", "6-1"}) {
        const auto result = parse_os_release(bad);
        ASSERT_FALSE(result) << bad;
        EXPECT_EQ(result.error().code(), 400);
    }

    // The probe reads this machine's kernel; whatever it is, it has a name.
    ASSERT_TRUE(probe_os_version());
    // Only agreement between the two paths is checked, since a kernel release such as 6.1 is
    // rightly named "Unknown Windows Version" by the table above.
    EXPECT_EQ(os_version(), os_version_name(*probe_os_version()));
}

}  // namespace
}  // namespace vorlance::platform::winos
