#pragma once
// A plug-in module loaded into the test host, and the fixture module's list
// sizes set through its exported hook.

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "FixtureControls.h"
#include "vorlance/testhost/Host.h"

namespace vorlance::plugin::testing {

inline std::shared_ptr<testhost::PluginLibrary> load_module(const std::string& path) {
    auto library = testhost::PluginLibrary::Make(path);
    if (!library) throw std::runtime_error(library.error().message());
    return *library;
}

// The fixture module's controllers for the next global set-up.
inline void set_fixture_lists(const testhost::PluginLibrary& library, const fixtures::ListSizes& sizes) {
    using Hook = void (*)(const fixtures::ListSizes*);
    const auto hook = reinterpret_cast<Hook>(library.symbol("vorlance_fixture_lists"));
    ASSERT_NE(hook, nullptr);
    hook(&sizes);
}

// The definition at a host index (1 first) of the last parameter set-up.
inline const testhost::ParamRecord& record_at(const std::vector<testhost::ParamRecord>& records, size_t index) {
    return records.at(index - 1);
}

}  // namespace vorlance::plugin::testing
