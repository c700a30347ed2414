#pragma once
// A fresh folder for one test case. CTest runs every case of a test program as a
// process of its own and in parallel, so each case gets a folder named after it
// below VORLANCE_TEST_TMP (set by the build for each test program).

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <string>

namespace vorlance::testing {

inline std::filesystem::path fresh_test_dir() {
    const char* root = std::getenv("VORLANCE_TEST_TMP");
    std::filesystem::path base = (root && *root) ? root : std::filesystem::temp_directory_path() / "vorlance-tests";
    const auto* info = ::testing::UnitTest::GetInstance()->current_test_info();
    const std::filesystem::path dir = base / (std::string(info->test_suite_name()) + "." + info->name());
    std::filesystem::remove_all(dir);
    std::filesystem::create_directories(dir);
    return dir;
}

}  // namespace vorlance::testing
