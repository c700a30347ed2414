#pragma once
// The fake effect staged as a plug-in would be (a folder of its own with a
// non-ASCII name and Contents/Resources beside the library), and a fixture
// with a host on it.

#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "vorlance/testhost/Host.h"

namespace vorlance::testhost::testing {

inline std::filesystem::path test_root() {
    const char* root = std::getenv("VORLANCE_TEST_TMP");
    std::filesystem::path path = root && *root ? root : "/tmp/vorlance_test_host";
    std::filesystem::create_directories(path);
    return path;
}

// The staged copy of the fake effect. Test processes run in parallel, so the
// copy is made under a name of this process and renamed into place: a
// library another process has mapped is never overwritten.
inline const std::string& staged_fake_effect() {
    static const std::string path = [] {
        const std::filesystem::path folder = test_root() / "stage" / "Tävrel Ünïcode";
        std::filesystem::create_directories(folder / "Contents" / "Resources");
        const std::filesystem::path target = folder / "libFakeEffect.so";
        const std::filesystem::path temporary = folder / ("libFakeEffect.so." + std::to_string(getpid()));
        std::filesystem::copy_file(VORLANCE_FAKE_EFFECT, temporary, std::filesystem::copy_options::overwrite_existing);
        std::filesystem::rename(temporary, target);
        return target.string();
    }();
    return path;
}

inline std::shared_ptr<PluginLibrary> fake_effect_library() {
    static std::shared_ptr<PluginLibrary> library = [] {
        auto made = PluginLibrary::Make(staged_fake_effect());
        if (!made) throw std::runtime_error(made.error().message());
        return *made;
    }();
    return library;
}

class HostTest : public ::testing::Test {
protected:
    void SetUp() override {
        library_ = fake_effect_library();
        host_ = std::make_unique<Host>(library_);
        clear_ = reinterpret_cast<void (*)()>(library_->symbol("fake_effect_clear_log"));
        log_ = reinterpret_cast<const char* (*)()>(library_->symbol("fake_effect_log"));
        ASSERT_TRUE(clear_ && log_);
        clear_();
    }

    // The fake's log lines since the test began (or the last call), and the
    // host's recorded calls likewise.
    std::vector<std::string> effect_log() {
        std::vector<std::string> lines;
        std::istringstream text(log_());
        for (std::string line; std::getline(text, line);) lines.push_back(line);
        clear_();
        return lines;
    }
    std::vector<std::string> calls() { return host_->take_calls(); }

    std::shared_ptr<PluginLibrary> library_;
    std::unique_ptr<Host> host_;
    void (*clear_)() = nullptr;
    const char* (*log_)() = nullptr;
};

}  // namespace vorlance::testhost::testing
