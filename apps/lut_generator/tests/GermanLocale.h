#pragma once
// A German locale for the tests that check that numbers ignore the locale.
//
// LC_ALL=de_DE.UTF-8 writes 0.5 as "0,5" and 78608 as "78.608" through both
// printf and iostreams. When the system has no such locale installed, one is
// compiled with localedef (package "locales") into the test's folder and
// found through LOCPATH.

#include <clocale>
#include <locale>
#include <string>

namespace vorlance::cube_testing {

// While it lives: LC_ALL=de_DE.UTF-8 in the environment, the C locale and the
// global C++ locale taken from it. Everything is put back on destruction.
class GermanLocale {
public:
    GermanLocale();
    ~GermanLocale();
    GermanLocale(const GermanLocale&) = delete;
    GermanLocale& operator=(const GermanLocale&) = delete;

    // Empty when the locale is in force, else why it is not.
    const std::string& failure() const { return failure_; }

private:
    std::string failure_;
    std::string old_c_locale_;
    std::locale old_global_;
    bool had_lc_all_ = false;
    std::string old_lc_all_;
};

}  // namespace vorlance::cube_testing
