// The layers of the system, checked on the sources: the foundation includes
// only itself, the GPU library only the foundation and itself, the gate
// catalogue no GPU header, the film stages' device code only device code, and
// the film stages nothing of profiles and user data. A library that reached
// up into a higher one's headers would compile today (the include folders are
// there) and tie the layers together for good. scripts/check-layering.py
// checks every layer of the tree the same way.

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <regex>
#include <set>
#include <string>
#include <vector>

namespace {

namespace fs = std::filesystem;

struct Rule {
    const char* folder;                // below the source root
    std::vector<std::string> allowed;  // what of "vorlance/..." it may include: "gpu", "gpu/kernels", a header
};

bool allowed(const Rule& rule, const std::string& path) {
    for (const std::string& prefix : rule.allowed) {
        if (path == prefix || path.compare(0, prefix.size() + 1, prefix + "/") == 0) return true;
    }
    return false;
}

// Every quoted include "vorlance/<path>" of the files below the folder that
// the rule does not allow, as "file: include".
std::vector<std::string> violations(const Rule& rule) {
    std::vector<std::string> found;
    const std::regex include(R"re(^\s*#\s*include\s*"vorlance/([^"]*)")re");
    for (const auto& entry : fs::recursive_directory_iterator(fs::path(VORLANCE_SOURCE_ROOT) / rule.folder)) {
        if (!entry.is_regular_file()) continue;
        std::ifstream file(entry.path());
        std::string line;
        while (std::getline(file, line)) {
            std::smatch match;
            if (std::regex_search(line, match, include) && !allowed(rule, match[1].str())) {
                found.push_back(entry.path().string() + ": " + line);
            }
        }
    }
    return found;
}

TEST(Layering, LibrariesIncludeOnlyTheLayersBelowThem) {
    const Rule rules[] = {
        {"framework/include/vorlance/foundation", {"foundation"}},
        {"framework/src/foundation", {"foundation"}},
        {"gpulib/include", {"foundation", "gpu"}},
        {"gpulib/src", {"foundation", "gpu"}},
        {"framework/include/vorlance/gates", {"foundation", "data", "state", "gates"}},
        // Device code and the records it shares with the host: the GPU
        // library's device headers and the film records, nothing host-only.
        {"framework/shaders", {"gpu/kernels", "framework/shaders"}},
        {"framework/include/vorlance/framework/shaders", {"gpu/kernels/shared", "framework/shaders"}},
        {"framework/src/gates", {"foundation", "data", "state", "gates"}},
        // The film stages stand on the GPU library, the look state and the
        // framework's image kernels and catalogues. The profile stages ask a
        // profile LUT source (processor/ProfileLuts.h) for their LUTs, which
        // the profile caches of user/ implement: nothing of user/ here.
        {"framework/include/vorlance/processor",
         {"foundation", "gpu", "state", "data", "damage", "gates", "image", "processor", "framework/shaders"}},
        {"framework/src/processor",
         {"foundation", "gpu", "state", "data", "damage", "gates", "image", "processor", "framework/shaders"}},
        // Profiles and user data stand on the look state, the GPU library
        // (the profile caches make GPU LUTs) and the profile stages' LUT
        // interface, which the caches implement.
        {"user/include",
         {"foundation", "state", "colorspace", "gpu", "user", "platform/winos", "processor/ProfileLuts.h"}},
        {"user/src", {"foundation", "state", "colorspace", "gpu", "user", "platform/winos", "processor/ProfileLuts.h"}},
    };
    for (const Rule& rule : rules) {
        SCOPED_TRACE(rule.folder);
        for (const std::string& v : violations(rule)) ADD_FAILURE() << v;
    }
}

TEST(Layering, TheGateCatalogueReadsNoStateHeaderThatReachesTheGpuLibrary) {
    // The gate catalogue reads the overscan part of the state; that header
    // must not bring the GPU library's records with it.
    std::ifstream file(fs::path(VORLANCE_SOURCE_ROOT) / "framework/include/vorlance/state/Overscan.h");
    std::string text((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
    ASSERT_FALSE(text.empty());
    EXPECT_EQ(text.find("vorlance/gpu/"), std::string::npos);
    EXPECT_EQ(text.find("StreamSpace.h"), std::string::npos);
    EXPECT_EQ(text.find("/State.h"), std::string::npos);
}

}  // namespace
