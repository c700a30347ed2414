/*
 * Switches the process to a German locale for the lifetime of an object. The constructor saves the
 * current locales and LC_ALL, compiles the locale if the system lacks it, and sets LC_ALL before
 * the C and C++ locales are read from it. On failure it returns early with the reason in failure_;
 * the destructor still runs then.
 */
#include "GermanLocale.h"

#include <gtest/gtest.h>
#include <locale.h>
#include <spawn.h>
#include <sys/wait.h>

#include <cstdlib>
#include <filesystem>
#include <vector>

extern char** environ;

namespace vorlance::cube_testing {

namespace {

constexpr const char* german = "de_DE.UTF-8";

bool locale_exists() {
    // Probes for the locale without changing the one in force.
    locale_t l = newlocale(LC_ALL_MASK, german, nullptr);
    if (l == nullptr) return false;
    freelocale(l);
    return true;
}

// localedef -i de_DE -f UTF-8 <folder>/de_DE.UTF-8; true when it succeeded.
bool compile_locale(const std::filesystem::path& folder, std::string& failure) {
    std::filesystem::create_directories(folder);
    const std::string target = (folder / german).string();
    std::vector<std::string> args{"localedef", "-i", "de_DE", "-f", "UTF-8", target};
    std::vector<char*> argv;
    for (auto& a : args) argv.push_back(a.data());
    argv.push_back(nullptr);
    pid_t pid = 0;
    if (posix_spawnp(&pid, "localedef", nullptr, nullptr, argv.data(), environ) != 0) {
        failure = "localedef could not be started";
        return false;
    }
    int status = 0;
    if (waitpid(pid, &status, 0) != pid || !WIFEXITED(status) || WEXITSTATUS(status) != 0) {
        failure = "localedef -i de_DE -f UTF-8 failed (is the package \"locales\" installed?)";
        return false;
    }
    return true;
}

}  // namespace

GermanLocale::GermanLocale() : old_global_() {
    // A null argument only queries. The name is copied because later setlocale calls may overwrite
    // the returned string.
    if (const char* c = std::setlocale(LC_ALL, nullptr)) old_c_locale_ = c;
    // The flag tells an unset variable from an empty one.
    if (const char* v = std::getenv("LC_ALL")) {
        had_lc_all_ = true;
        old_lc_all_ = v;
    }
    if (!locale_exists()) {
        const char* root = std::getenv("VORLANCE_TEST_TMP");
        const auto* info = ::testing::UnitTest::GetInstance()->current_test_info();
        // One folder per test case: cases run in parallel processes.
        const std::filesystem::path folder =
            std::filesystem::path(root && *root ? root : "/tmp/vorlance_cube_tests") / "locale" /
            (info ? std::string(info->test_suite_name()) + "." + info->name() : std::string("process"));
        if (!compile_locale(folder, failure_)) return;
        // LOCPATH names the folder that holds de_DE.UTF-8, not the locale itself.
        setenv("LOCPATH", folder.c_str(), 1);
        if (!locale_exists()) {
            failure_ = "the compiled German locale is not found through LOCPATH";
            return;
        }
    }
    setenv("LC_ALL", german, 1);
    if (std::setlocale(LC_ALL, "") == nullptr) {
        failure_ = "setlocale(LC_ALL, \"\") refused de_DE.UTF-8";
        return;
    }
    std::locale::global(std::locale(""));
}

GermanLocale::~GermanLocale() {
    std::locale::global(old_global_);
    if (had_lc_all_) {
        setenv("LC_ALL", old_lc_all_.c_str(), 1);
    } else {
        unsetenv("LC_ALL");
    }
    // Comes last because setting a named global C++ locale also sets the C locale.
    std::setlocale(LC_ALL, old_c_locale_.empty() ? "C" : old_c_locale_.c_str());
}

}  // namespace vorlance::cube_testing
