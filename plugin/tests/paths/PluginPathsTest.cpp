// The installation folder of the reported plug-in path, and the files the
// plug-in finds beside itself in either build.

#include <gtest/gtest.h>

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

}  // namespace
}  // namespace vorlance::plugin
