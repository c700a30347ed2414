/*
 * Checks how a JSON settings file is found, opened, vetted and read. The tests write files into a
 * fresh directory, load them by path or through the environment, and compare values or error codes
 * and messages. Failures come at two levels: loading refuses a whole file, with 605 when the file
 * itself is unacceptable (absent, not regular, a link, foreign or open to others) and 604 when its
 * contents are; a getter then refuses one key and leaves the rest readable. A key that is not set
 * is no failure and reads as empty, so callers can tell it from a malformed one.
 */
#include "vorlance/foundation/Settings.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <optional>
#include <string>

#include "TestDir.h"
#include "TestEnv.h"

namespace vorlance {
namespace {

namespace fs = std::filesystem;

// The 32 bytes 0x00 to 0x1F as 64 digits. The letters of the first half are lower case and those
// of the last six bytes upper case, so a successful read shows that both are accepted.
const std::string key_hex = "000102030405060708090a0b0c0d0e0f101112131415161718191A1B1C1D1E1F";

// The bytes key_hex stands for, counted up instead of parsed, so that the expected value does not
// depend on any hexadecimal conversion.
std::vector<uint8_t> key_bytes() {
    std::vector<uint8_t> bytes(32);
    for (int i = 0; i < 32; ++i) bytes[i] = static_cast<uint8_t>(i);
    return bytes;
}

// Writes or replaces a file and returns its path. The mode is set with chmod because the mode of a
// newly created file is cut by the umask and an existing file keeps its old one; the inner braces
// close the stream first, so the text is complete before the path is handed out.
std::string write_file(const fs::path& path, const std::string& text, mode_t mode = 0600) {
    fs::create_directories(path.parent_path());
    { std::ofstream(path, std::ios::binary | std::ios::trunc) << text; }
    ::chmod(path.c_str(), mode);
    return path.string();
}

using vorlance::testing::ScopedEnv;

TEST(SettingsTest, ReadsTextsAndHexBytes) {
    const fs::path dir = vorlance::testing::fresh_test_dir();
    // The first raw literal ends with the quote that opens the JSON text and the next one begins
    // with the quote that closes it, so key_hex lands between them.
    const std::string path =
        write_file(dir / "settings.json", R"({"profile_lut_key": ")" + key_hex +
                                              R"(", "service_address": "https://127.0.0.1:8443/", "later": [1, 2]})");
    const auto settings = Settings::load_file(path);
    ASSERT_TRUE(settings) << settings.error().message();

    // The length is given in bytes, not digits: 32 here means 64 digits in the file.
    const auto key = settings->get_hex_bytes(setting_key::profile_lut_key, 32);
    ASSERT_TRUE(key);
    EXPECT_EQ(*key, key_bytes());
    EXPECT_EQ(settings->get_string("service_address").value(), "https://127.0.0.1:8443/");

    // Keys that are not there read as empty; a member of another kind is an
    // error of that key alone.
    EXPECT_EQ(settings->get_string("absent").value(), "");
    // The length demanded applies to a key that is present. An absent one gives no bytes and no
    // error, whereas a key set to an empty text is refused (KeyOfWrongFormIsRefused).
    EXPECT_TRUE(settings->get_hex_bytes("absent", 32).value().empty());
    const auto later = settings->get_string("later");
    ASSERT_FALSE(later);
    EXPECT_EQ(later.error().code(), 604);

    // Settings made without a file answer like a file that has none of the keys.
    const Settings none;
    EXPECT_TRUE(none.get_hex_bytes(setting_key::profile_lut_key, 32).value().empty());
}

TEST(SettingsTest, FileOpenToOthersIsRefused) {
    const fs::path dir = vorlance::testing::fresh_test_dir();
    // One permission bit for group or others is enough for a refusal, even write or execute
    // without read: 0620 and 0602 grant only writing, 0610 and 0601 only executing.
    for (mode_t mode : {0640, 0604, 0620, 0602, 0644, 0660, 0610, 0601}) {
        const std::string path = write_file(dir / "settings.json", R"({"profile_lut_key": ")" + key_hex + "\"}", mode);
        const auto settings = Settings::load_file(path);
        ASSERT_FALSE(settings) << std::oct << mode;
        EXPECT_EQ(settings.error().code(), 605);
        EXPECT_NE(settings.error().message().find("chmod 600"), std::string::npos) << settings.error().message();
    }
    // 0400 has to stay last: write_file reopens the same path for writing, which an ordinary user
    // could not do once the file is read-only.
    for (mode_t mode : {0600, 0400}) {
        const std::string path = write_file(dir / "settings.json", "{}", mode);
        EXPECT_TRUE(Settings::load_file(path)) << std::oct << mode;
    }
}

TEST(SettingsTest, FileOfAnotherUserIsRefused) {
    if (::geteuid() != 0) GTEST_SKIP() << "needs to hand a file to another user";
    const fs::path dir = vorlance::testing::fresh_test_dir();
    const std::string path = write_file(dir / "settings.json", "{}");
    // The mode stays 0600 from write_file, so the owner is the only thing wrong with this file.
    ASSERT_EQ(::chown(path.c_str(), 65534, 65534), 0);
    const auto settings = Settings::load_file(path);
    ASSERT_FALSE(settings);
    EXPECT_EQ(settings.error().code(), 605);
}

TEST(SettingsTest, UnusableFilesGiveClearErrors) {
    const fs::path dir = vorlance::testing::fresh_test_dir();
    const fs::path fifo = dir / "fifo";
    // Made with a private mode, so that it is refused for its kind and not for its permissions.
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
    struct Case {
        std::string path;
        int code;
        std::string says;
    };
    // The files are written while this array is initialised, so all of them exist before the first
    // load. In bad-utf8.json the byte C3 announces a two-byte character but is followed by the
    // closing quote.
    const Case cases[] = {
        {(dir / "missing.json").string(), 605, "could not be opened"},
        {dir.string(), 605, "is not a regular file"},
        {fifo.string(), 605, "is not a regular file"},  // and the open does not wait for a writer
        {write_file(dir / "empty.json", ""), 604, "is not valid JSON"},
        {write_file(dir / "cut.json", R"({"profile_lut_key": "00)"), 604, "is not valid JSON"},
        {write_file(dir / "array.json", "[1, 2]"), 604, "does not hold a JSON object"},
        {write_file(dir / "text.json", R"("just text")"), 604, "does not hold a JSON object"},
        {write_file(dir / "bad-utf8.json", "{\"a\": \"\xC3\"}"), 604, "is not valid JSON"},
    };
    for (const auto& c : cases) {
        const auto settings = Settings::load_file(c.path);
        ASSERT_FALSE(settings) << c.path;
        EXPECT_EQ(settings.error().code(), c.code) << c.path;
        const std::string message = settings.error().message();
        // rfind with position 0 can match only at the very start, so this demands that the message
        // begins with the prefix and the path.
        EXPECT_EQ(message.rfind("Vorlance error: settings file " + c.path, 0), 0u) << message;
        EXPECT_NE(message.find(c.says), std::string::npos) << message;
    }
}

// Files that read one way here and another way elsewhere are refused: a
// member named twice (the parser keeps the last, a reviewer sees the first),
// in the settings object or deeper; and the file named must be the regular
// file itself, not a link to one, however private its target.
TEST(SettingsTest, AmbiguousFilesAreRefused) {
    const fs::path dir = vorlance::testing::fresh_test_dir();
    struct Case {
        std::string path;
        int code;
        std::string says;
    };
    // The target is private and well formed, so link.json can be refused only for being a link.
    const std::string target = write_file(dir / "target.json", R"({"service_url": "https://a.example"})");
    fs::create_symlink(target, dir / "link.json");
    const Case cases[] = {
        {write_file(dir / "twice.json",
                    R"({"service_url": "https://a.example", "service_url": "http://evil.invalid"})"),
         604, "member service_url appears twice in one object"},
        {write_file(dir / "deeper.json", R"({"later": {"a": 1, "a": 2}})"), 604, "member a appears twice"},
        {write_file(dir / "zero-name.json", "{\"service_url\\u0000x\": \"https://a.example\"}"), 604,
         "a member name holds a zero byte"},
        {(dir / "link.json").string(), 605, "is not a regular file but a link"},
    };
    for (const auto& c : cases) {
        const auto settings = Settings::load_file(c.path);
        ASSERT_FALSE(settings) << c.path;
        EXPECT_EQ(settings.error().code(), c.code) << c.path;
        EXPECT_NE(settings.error().message().find(c.says), std::string::npos) << settings.error().message();
        // The message may name the repeated member but not quote its value; the word searched for
        // occurs only in the second value of twice.json.
        EXPECT_EQ(settings.error().message().find("evil"), std::string::npos) << settings.error().message();
    }
    // The same members in objects of their own are no repetition.
    EXPECT_TRUE(Settings::load_file(write_file(dir / "apart.json", R"({"a": {"k": 1}, "b": {"k": 1}})")));
}

// A text with a zero byte reads as one value here and as a shorter one to
// every C interface it reaches: the key is refused, the others are read.
TEST(SettingsTest, ATextWithAZeroByteIsRefused) {
    const fs::path dir = vorlance::testing::fresh_test_dir();
    const std::string path =
        write_file(dir / "settings.json", R"({"service_url": "https://a.example\u0000.evil", "client_id": "c"})");
    const auto settings = Settings::load_file(path);
    ASSERT_TRUE(settings) << settings.error().message();
    for (const auto& refused :
         {settings->get_string(setting_key::service_url), settings->get_https_address(setting_key::service_url)}) {
        ASSERT_FALSE(refused);
        EXPECT_EQ(refused.error().code(), 604);
        EXPECT_EQ(refused.error().message(), "Vorlance error: setting service_url in " + path + " holds a zero byte");
    }
    EXPECT_FALSE(settings->get_hex_bytes(setting_key::service_url, 4));
    EXPECT_EQ(settings->get_string(setting_key::client_id).value(), "c");
}

TEST(SettingsTest, ServiceAddressesMustBeHttps) {
    const fs::path dir = vorlance::testing::fresh_test_dir();
    struct Case {
        const char* value;
        bool accepted;
    };
    const Case cases[] = {
        {"https://profiles.example", true},
        {"HTTPS://profiles.example/", true},
        {"https://127.0.0.1:8443", true},
        {"http://profiles.example", false},
        {"ftp://profiles.example", false},
        {"profiles.example", false},
        {"https://", false},
        {"https:///path", false},
        {" https://profiles.example", false},
    };
    for (const Case& c : cases) {
        const std::string path =
            write_file(dir / "settings.json", std::string(R"({"service_url": ")") + c.value + R"("})");
        // The Settings object is a temporary that is gone after this statement, so the result has
        // to hold its own text. Calling value() relies on the load succeeding: a bad address does
        // not make the file unusable.
        const auto address = Settings::load_file(path).value().get_https_address(setting_key::service_url);
        EXPECT_EQ(bool(address), c.accepted) << c.value;
        if (address) {
            // An accepted address comes back as written, with neither its case nor a final slash
            // changed.
            EXPECT_EQ(*address, c.value);
        } else {
            EXPECT_EQ(address.error().code(), 604) << c.value;
            EXPECT_EQ(address.error().message(),
                      "Vorlance error: setting service_url in " + path + " must be an https:// address");
        }
    }
    // Not set: empty, as every text.
    const std::string none = write_file(dir / "none.json", "{}");
    EXPECT_EQ(Settings::load_file(none).value().get_https_address(setting_key::service_url).value(), "");
}

TEST(SettingsTest, MessagesNeverCarryValues) {
    const fs::path dir = vorlance::testing::fresh_test_dir();
    const std::string secret = "5ec2e75ec2e75ec2e7";
    // The JSON parser's own message would quote the text around the fault.
    const std::string broken = write_file(dir / "broken.json", R"({"profile_lut_key": ")" + secret + R"(" x})");
    const auto settings = Settings::load_file(broken);
    ASSERT_FALSE(settings);
    EXPECT_EQ(settings.error().message().find(secret), std::string::npos) << settings.error().message();

    // This file is valid JSON and loads. Its 18 digits make 9 bytes instead of 32, so here the
    // message comes from the getter, the second place where a value could slip out.
    const std::string wrong = write_file(dir / "wrong.json", R"({"profile_lut_key": ")" + secret + "\"}");
    const auto loaded = Settings::load_file(wrong);
    ASSERT_TRUE(loaded);
    const auto key = loaded->get_hex_bytes(setting_key::profile_lut_key, 32);
    ASSERT_FALSE(key);
    EXPECT_EQ(key.error().message().find(secret), std::string::npos) << key.error().message();
}

TEST(SettingsTest, KeyOfWrongFormIsRefused) {
    const fs::path dir = vorlance::testing::fresh_test_dir();
    // The "zz" and blank values keep the full 64 characters, so they pass a check of the length
    // and only a check of each digit can refuse them.
    const std::string values[] = {
        key_hex.substr(0, 62),     // 31 bytes
        key_hex + "20",            // 33 bytes
        key_hex.substr(0, 63),     // odd digit count
        "zz" + key_hex.substr(2),  // not hexadecimal
        " " + key_hex.substr(1),   // blanks are not digits
        "",                        // present but empty
    };
    for (const auto& value : values) {
        const std::string path = write_file(dir / "settings.json", R"({"profile_lut_key": ")" + value + "\"}");
        const auto settings = Settings::load_file(path);
        // The form of a key is judged when it is read, not on loading, since only the caller knows
        // how many bytes it needs.
        ASSERT_TRUE(settings);
        const auto key = settings->get_hex_bytes(setting_key::profile_lut_key, 32);
        ASSERT_FALSE(key) << value;
        EXPECT_EQ(key.error().code(), 604);
        EXPECT_NE(key.error().message().find("must be 32 bytes written as 64 hexadecimal digits"), std::string::npos);
    }
    // A number is refused for its kind, with another message than a text of the wrong form.
    const std::string path = write_file(dir / "settings.json", R"({"profile_lut_key": 5})");
    const auto key = Settings::load_file(path).value().get_hex_bytes(setting_key::profile_lut_key, 32);
    ASSERT_FALSE(key);
    EXPECT_NE(key.error().message().find("is not a text"), std::string::npos);
}

TEST(SettingsTest, FindsTheFileThroughTheEnvironment) {
    const fs::path dir = vorlance::testing::fresh_test_dir();
    const fs::path config = dir / "config";
    const std::string user_file = (config / "vorlance" / "settings.json").string();
    ScopedEnv home("HOME", (dir / "home").string());
    ScopedEnv xdg("XDG_CONFIG_HOME", config.string());
    // Unset for the whole test, because a value inherited from the environment would win over the
    // per-user file.
    ScopedEnv named("VORLANCE_SETTINGS", std::nullopt);

    EXPECT_EQ(Settings::default_path(), user_file);
    {
        // With this value ignored, the path falls back to .config below HOME. Once HOME is unset
        // as well there is no path at all, which loads as empty settings and not as an error. The
        // checks after this block need both variables back at their outer values.
        ScopedEnv relative("XDG_CONFIG_HOME", "relative/config");  // not absolute: ignored
        EXPECT_EQ(Settings::default_path(), (dir / "home" / ".config" / "vorlance" / "settings.json").string());
        ScopedEnv no_home("HOME", std::nullopt);
        EXPECT_EQ(Settings::default_path(), "");
        EXPECT_TRUE(Settings::load_from_environment().value().get_string("a").value().empty());
    }

    // No variable and no per-user file: no settings, and no error.
    auto settings = Settings::load_from_environment();
    // default_path() does name a file here, but it has not been written yet. Its absence is
    // accepted because nobody asked for it explicitly.
    ASSERT_TRUE(settings) << settings.error().message();
    EXPECT_TRUE(settings->get_hex_bytes(setting_key::profile_lut_key, 32).value().empty());

    write_file(user_file, R"({"name": "per-user"})");
    EXPECT_EQ(Settings::load_from_environment().value().get_string("name").value(), "per-user");

    // A per-user file that others can read is refused, not skipped.
    ::chmod(user_file.c_str(), 0644);
    // Falling back to empty settings here would hide from the user that the file is being ignored.
    settings = Settings::load_from_environment();
    ASSERT_FALSE(settings);
    EXPECT_EQ(settings.error().code(), 605);

    // The variable wins over the per-user file, and a file it names must exist.
    const std::string explicit_file = write_file(dir / "explicit.json", R"({"name": "named"})");
    {
        // The per-user file is still at mode 0644 and would be refused, so reading "named" shows
        // that it is not consulted once the variable is set.
        ScopedEnv set("VORLANCE_SETTINGS", explicit_file);
        EXPECT_EQ(Settings::load_from_environment().value().get_string("name").value(), "named");
    }
    {
        // Unlike a missing per-user file, a missing file that was named is an error and does not
        // fall back to empty settings.
        ScopedEnv set("VORLANCE_SETTINGS", (dir / "nowhere.json").string());
        settings = Settings::load_from_environment();
        ASSERT_FALSE(settings);
        EXPECT_EQ(settings.error().code(), 605);
    }
}

}  // namespace
}  // namespace vorlance
