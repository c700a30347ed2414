#include "TestApplication.h"

namespace vorlance::ui::testing {

TestApplication::TestApplication(const std::string& title) : app_(std::make_unique<Application>(argc_, argv_, title)) {}

TestApplication::~TestApplication() = default;

}  // namespace vorlance::ui::testing
