// The OpenCL build keeps the programs it builds in the user's container and
// runs them from there: no cache before global set-up, the container's own
// "opencl_cache" folder after it, open to the user alone, and no cache at all
// where that folder cannot be the user's.

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <functional>

#include "ModuleHost.h"
#include "TestDir.h"
#include "TestEnv.h"
#include "UserProfiles.h"
#include "vorlance/plugin/Effect.h"

namespace vorlance::plugin {
namespace {

namespace fs = std::filesystem;
using testhost::Host;
using testing::load_module;

std::string program_cache(const testhost::PluginLibrary& library) {
    using Hook = size_t (*)(char*, size_t);
    const auto hook = reinterpret_cast<Hook>(library.symbol("vorlance_fixture_program_cache"));
    if (!hook) return "<no hook>";
    char buffer[4096] = {};
    EXPECT_LT(hook(buffer, sizeof buffer), sizeof buffer);
    return buffer;
}

fs::perms permissions_of(const fs::path& path) {
    return fs::symlink_status(path).permissions() & fs::perms::all;
}

TEST(ProgramCache, NoneBeforeGlobalSetUpThenTheContainersOwnFolder) {
    testing::UserProfiles profiles(vorlance::testing::fresh_test_dir(), plugin_container_id);
    const fs::path folder = profiles.container + "/opencl_cache";
    const auto library = load_module(VORLANCE_TAVREL_FIXTURE);
    Host host(library);
    EXPECT_EQ(program_cache(*library), "");
    EXPECT_FALSE(fs::exists(folder));

    ASSERT_EQ(host.global_setup().error, PF_Err_NONE);
    EXPECT_EQ(program_cache(*library), folder.string());
    ASSERT_TRUE(fs::is_directory(folder));
    EXPECT_EQ(permissions_of(folder), fs::perms::owner_all);
    // Set-down keeps it; a repeated set-up takes the same folder.
    EXPECT_EQ(host.global_setdown().error, PF_Err_NONE);
    EXPECT_EQ(program_cache(*library), folder.string());
    ASSERT_EQ(host.global_setup().error, PF_Err_NONE);
    EXPECT_EQ(program_cache(*library), folder.string());
    host.global_setdown();
}

TEST(ProgramCache, AFolderOpenToOthersIsClosed) {
    testing::UserProfiles profiles(vorlance::testing::fresh_test_dir(), plugin_container_id);
    const fs::path folder = profiles.container + "/opencl_cache";
    fs::create_directory(folder);
    fs::permissions(folder, fs::perms::all);
    const auto library = load_module(VORLANCE_TAVREL_FIXTURE);
    Host host(library);
    ASSERT_EQ(host.global_setup().error, PF_Err_NONE);
    EXPECT_EQ(program_cache(*library), folder.string());
    EXPECT_EQ(permissions_of(folder), fs::perms::owner_all);
    host.global_setdown();
}

// Each case follows a set-up that had its cache, so a cache that stayed
// would show.
TEST(ProgramCache, NoCacheWhereTheFolderCannotBeTheUsers) {
    const fs::path root = vorlance::testing::fresh_test_dir();
    const fs::path elsewhere = vorlance::testing::fresh_test_dir("elsewhere");
    const fs::path not_a_folder = root / "a file";
    std::ofstream(not_a_folder) << "x";
    const struct {
        const char* name;
        // Puts what the case is about in the folder's place; false where this
        // process cannot.
        std::function<bool(const fs::path& folder)> plant;
        bool without_container;
    } cases[] = {
        {"a link to a folder elsewhere",
         [&](const fs::path& folder) {
             fs::create_directory_symlink(elsewhere, folder);
             return true;
         },
         false},
        {"a file", [](const fs::path& folder) { return bool(std::ofstream(folder) << "not a folder"); }, false},
        {"a folder of another user",
         [](const fs::path& folder) {
             // Only root can give a folder away.
             fs::create_directory(folder);
             return ::chown(folder.c_str(), 4242, 4242) == 0;
         },
         false},
        {"no user container", [](const fs::path&) { return true; }, true},
    };
    testing::UserProfiles profiles(root, plugin_container_id);
    const fs::path folder = profiles.container + "/opencl_cache";
    const auto library = load_module(VORLANCE_TAVREL_FIXTURE);
    Host host(library);
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        ASSERT_EQ(host.global_setup().error, PF_Err_NONE);
        ASSERT_EQ(program_cache(*library), folder.string());
        host.global_setdown();
        fs::remove_all(folder);
        if (!c.plant(folder)) continue;
        {
            // A user-local root below a file: the container cannot be made.
            vorlance::testing::ScopedEnv user_local(
                "VORLANCE_USER_LOCAL", c.without_container ? (not_a_folder / "below").string() : root.string());
            EXPECT_EQ(host.global_setup().error, PF_Err_NONE);
        }
        EXPECT_EQ(program_cache(*library), "");
        EXPECT_TRUE(fs::is_empty(elsewhere));
        host.global_setdown();
        fs::remove_all(folder);
    }
}

}  // namespace
}  // namespace vorlance::plugin
