#pragma once
// A fresh folder for one test case. CTest runs every case of a test program as a
// process of its own and in parallel, so each case gets a folder named after it
// below VORLANCE_TEST_TMP (set by the build for each test program). A part
// name gives the case a second folder beside the first ("<case>.<part>"), for
// helpers that must not share the case's folder.
//
// A writer of the system names the files and folders it makes for its own
// use ".vorlance-<role>-" and 32 lower-case hexadecimal digits;
// is_writers_own tells that form.

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <regex>
#include <string>

namespace vorlance::testing {

inline std::filesystem::path fresh_test_dir(const std::string& part = std::string()) {
    const char* root = std::getenv("VORLANCE_TEST_TMP");
    std::filesystem::path base = (root && *root) ? root : std::filesystem::temp_directory_path() / "vorlance-tests";
    const auto* info = ::testing::UnitTest::GetInstance()->current_test_info();
    std::string name = std::string(info->test_suite_name()) + "." + info->name();
    if (!part.empty()) name += "." + part;
    const std::filesystem::path dir = base / name;
    std::filesystem::remove_all(dir);
    std::filesystem::create_directories(dir);
    return dir;
}

inline bool is_writers_own(const std::string& name, const std::string& role) {
    return std::regex_match(name, std::regex("\\.vorlance-" + role + "-[0-9a-f]{32}"));
}

}  // namespace vorlance::testing
