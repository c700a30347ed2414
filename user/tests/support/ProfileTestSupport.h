#pragma once
// What the profile tests share: a generated key that travels through a
// settings file of the test's own, and small file helpers.

#include <gtest/gtest.h>
#include <openssl/rand.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdint>
#include <cstdlib>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "vorlance/foundation/Settings.h"

namespace vorlance::testing {

// A fresh random key, written as the "profile_lut_key" of a settings file in
// `dir` (owner-only, as the settings reader demands) and read back through it.
inline std::vector<uint8_t> generated_profile_key(const std::filesystem::path& dir) {
    std::vector<uint8_t> key(32);
    EXPECT_EQ(RAND_bytes(key.data(), 32), 1);
    static const char digits[] = "0123456789abcdef";
    std::string hex;
    for (uint8_t b : key) {
        hex += digits[b >> 4];
        hex += digits[b & 15];
    }
    const std::string path = (dir / "settings.json").string();
    { std::ofstream(path, std::ios::trunc) << R"({"profile_lut_key": ")" << hex << R"("})"; }
    ::chmod(path.c_str(), 0600);
    const auto settings = Settings::load_file(path);
    EXPECT_TRUE(settings) << settings.error().message();
    const auto read = settings->get_hex_bytes(setting_key::profile_lut_key, 32);
    EXPECT_TRUE(read && *read == key);
    return *read;
}

// Exiv2's type identifiers of an XMP text value and of an unordered array.
inline constexpr int xmp_text_type = 65541;
inline constexpr int xmp_bag_type = 65543;

inline void write_text(const std::filesystem::path& path, const std::string& text) {
    std::filesystem::create_directories(path.parent_path());
    std::ofstream(path, std::ios::binary | std::ios::trunc) << text;
}

inline std::string read_text(const std::filesystem::path& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

inline std::vector<uint8_t> read_bytes(const std::filesystem::path& path) {
    const std::string text = read_text(path);
    return std::vector<uint8_t>(text.begin(), text.end());
}

// Keeps the first `size` bytes of a file (size may count from the end when
// negative).
inline void truncate_file(const std::filesystem::path& path, long size) {
    const std::string text = read_text(path);
    const std::size_t keep = size >= 0 ? std::size_t(size) : text.size() - std::size_t(-size);
    write_text(path, text.substr(0, keep));
}

// Moves the file's modification time, as a replacement by another program
// would, without waiting for the clock.
inline void touch_later(const std::filesystem::path& path) {
    const auto now = std::filesystem::last_write_time(path);
    std::filesystem::last_write_time(path, now + std::chrono::seconds(5));
}

// How a file is put in another's place with the old one's size and
// modification time: copied over it by `cp -p` (the same inode, written in
// place) or extracted over it from a tar archive.
enum class KeptTimeTool { cp_p, tar };

inline const char* tool_name(KeptTimeTool tool) {
    return tool == KeptTimeTool::cp_p ? "cp -p" : "tar";
}

// Puts `text`, which must be as long as the file, in the file's place with
// the file's modification time, by the tool itself. It waits first until the
// file system's clock has moved past the file's last change, as it has for
// any replacement made later than the moment the file was read.
inline void replace_keeping_time(const std::filesystem::path& path, const std::string& text, KeptTimeTool tool) {
    namespace fs = std::filesystem;
    ASSERT_EQ(fs::file_size(path), text.size()) << "a replacement of another size";
    struct stat old_info {};
    ASSERT_EQ(::stat(path.c_str(), &old_info), 0);
    const fs::path staging = path.parent_path() / ".replacement";
    fs::remove_all(staging);
    fs::create_directories(staging);
    const fs::path fresh = staging / path.filename();
    write_text(fresh, text);
    fs::last_write_time(fresh, fs::last_write_time(path));
    for (timespec now{};;) {
        ::clock_gettime(CLOCK_REALTIME_COARSE, &now);
        if (now.tv_sec > old_info.st_ctim.tv_sec ||
            (now.tv_sec == old_info.st_ctim.tv_sec && now.tv_nsec > old_info.st_ctim.tv_nsec))
            break;
        ::usleep(1000);
    }
    const auto quoted = [](const fs::path& p) { return "'" + p.string() + "'"; };
    const std::string command = tool == KeptTimeTool::cp_p
                                    ? "cp -p " + quoted(fresh) + " " + quoted(path)
                                    : "tar --format=posix -C " + quoted(staging) + " -cf " +
                                          quoted(staging / "profile.tar") + " " + quoted(path.filename()) +
                                          " && tar -C " + quoted(path.parent_path()) + " -xf " +
                                          quoted(staging / "profile.tar");
    ASSERT_EQ(std::system(command.c_str()), 0) << command;
    fs::remove_all(staging);
    struct stat new_info {};
    ASSERT_EQ(::stat(path.c_str(), &new_info), 0);
    ASSERT_EQ(new_info.st_size, old_info.st_size);
    ASSERT_EQ(new_info.st_mtim.tv_sec, old_info.st_mtim.tv_sec);
    ASSERT_EQ(new_info.st_mtim.tv_nsec, old_info.st_mtim.tv_nsec) << tool_name(tool) << " kept the time";
    if (tool == KeptTimeTool::cp_p) {
        ASSERT_EQ(new_info.st_ino, old_info.st_ino) << "cp -p writes in place";
    }
}

}  // namespace vorlance::testing
