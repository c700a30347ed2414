#pragma once
// The application object of one test: the kit's Application with a program
// name as its only argument. Qt allows one at a time; a test makes its own
// and destroys it at its end, so tests can run in any order in one process.

#include <memory>
#include <string>

#include "vorlance/ui/Application.h"

namespace vorlance::ui::testing {

class TestApplication {
public:
    explicit TestApplication(const std::string& title = "Vorlance LUT Generator");
    ~TestApplication();
    TestApplication(const TestApplication&) = delete;
    TestApplication& operator=(const TestApplication&) = delete;

    Application& get() { return *app_; }

private:
    int argc_ = 1;
    char name_[16] = "vorlance_tests";
    char* argv_[2] = {name_, nullptr};
    std::unique_ptr<Application> app_;
};

}  // namespace vorlance::ui::testing
