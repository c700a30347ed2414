// The installation folder of the reported plug-in path, and the files the
// plug-in finds beside itself in either build, also read by render threads
// while a set-up replaces them.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "ConcurrentReads.h"
#include "vorlance/plugin/PluginPaths.h"

namespace vorlance::plugin {
namespace {

TEST(PluginPaths, TheFolderAndTheFilesBesideIt) {
    struct Case {
        const char* reported;
        bool cuda;
        const char* installation;
        const char* module;
        const char* fetcher;
        const char* generator;
    };
    const Case cases[] = {
        {"/opt/Tavrel \xC3\xA9/libTavrelCUDA.so", true, "/opt/Tavrel \xC3\xA9",
         "/opt/Tavrel \xC3\xA9/VorlanceKernel_v7.fatbin", "/opt/Tavrel \xC3\xA9/Sondrel",
         "/opt/Tavrel \xC3\xA9/Pellara"},
        {"/opt/t/libTavrelOpenCL.so", false, "/opt/t", "", "/opt/t/Sondrel", "/opt/t/Pellara"},
        // A path without separator is the folder itself.
        {"libTavrelOpenCL.so", false, "libTavrelOpenCL.so", "", "libTavrelOpenCL.so/Sondrel",
         "libTavrelOpenCL.so/Pellara"},
        // No path from the host: nothing is derived.
        {"", true, "", "", "", ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.reported);
        set_plugin_paths(installation_folder_of(c.reported), c.cuda);
        EXPECT_EQ(installation_path(), c.installation);
        EXPECT_EQ(gpu_library_path(), c.module);
        EXPECT_EQ(profile_fetcher_path(), c.fetcher);
        EXPECT_EQ(lut_generator_path(), c.generator);
    }
}

// A repeated global set-up replaces the paths while render threads read them:
// every read gives one whole path of either set-up.
TEST(PluginPaths, ReadsWhileASetUpReplacesThem) {
    const std::string first = "/opt/first";
    const std::string second = "/opt/a much longer second installation folder";
    set_plugin_paths(first, true);
    const auto read = [&] {
        int wrong = 0;
        const std::string folder = installation_path();
        const std::string fetcher = profile_fetcher_path();
        if (folder != first && folder != second) ++wrong;
        if (fetcher != first + "/Sondrel" && fetcher != second + "/Sondrel") ++wrong;
        return wrong;
    };
    const auto replace = [&] {
        for (int i = 0; i < 200; ++i) set_plugin_paths(i % 2 ? first : second, true);
    };
    EXPECT_EQ(vorlance::testing::wrong_reads_while(read, replace), 0);
}

}  // namespace
}  // namespace vorlance::plugin
