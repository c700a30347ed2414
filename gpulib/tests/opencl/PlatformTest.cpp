/*
 * Checks the platform and device enumeration of clHelper, partly in this process against direct
 * OpenCL queries and partly in a child process with a chosen set of drivers. The child is needed
 * because the ICD loader reads its vendor folder once per process. Each child case fills a fresh
 * folder with .icd files, runs the probe on it and compares the printed text.
 */
#include <gtest/gtest.h>

#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>

#include "OpenClTestSupport.h"
#include "vorlance/gpu/opencl/clHelper.h"

extern char** environ;

namespace vorlance::opencl {
namespace {

using testing::fresh_folder;

// Runs the enumeration probe with the ICD loader reading `vendors` and returns its output.
std::string enumerate_with_vendors(const std::filesystem::path& vendors) {
    // The output lies in the vendor folder itself; the loader passes it over because its name does
    // not end in .icd.
    const std::string out_path = (vendors / "probe.out").string();
    std::string env_vendors = "OCL_ICD_VENDORS=" + vendors.string();
    std::string env_pocl = std::string("POCL_CACHE_DIR=") + (testing::test_root() / "pocl_cache").string();
    // The child gets these two variables and nothing else of this process's environment. The
    // strings are not const because the array needs char pointers, and they must live until the
    // spawn returns.
    char* const child_env[] = {env_vendors.data(), env_pocl.data(), nullptr};
    char* const argv[] = {const_cast<char*>(VORLANCE_ENUMERATE_PROBE), nullptr};

    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    // Descriptor 1 is the child's standard output; its error output is not captured.
    posix_spawn_file_actions_addopen(&actions, 1, out_path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    pid_t pid = 0;
    const int rc = posix_spawn(&pid, VORLANCE_ENUMERATE_PROBE, &actions, nullptr, argv, child_env);
    posix_spawn_file_actions_destroy(&actions);
    // posix_spawn returns its error code directly. This text equals no expected output, so a
    // failed start fails the calling test.
    if (rc != 0) return "spawn failed";
    int status = 0;
    // The file is complete only once the child has ended, so the wait comes before the read. The
    // exit status is not looked at.
    waitpid(pid, &status, 0);
    std::ifstream in(out_path);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

TEST(OpenClPlatforms, PoclDeviceIsEnumeratedWithEveryField) {
    const auto devices = clHelper::getAllDevices();
    ASSERT_FALSE(devices.empty());
    const auto& device = devices.front();
    EXPECT_EQ(device->platformIndex, 0u);
    EXPECT_FALSE(device->name.empty());
    EXPECT_FALSE(device->vendor.empty());
    // Holds only if the device is owned by a shared_ptr, as shared_from_this would otherwise
    // throw.
    EXPECT_EQ(device->shared_from_this(), device);

    // Compare with the runtime's own answers; the clock is stored as MHz x 2^20.
    cl_uint mhz = 0;
    ASSERT_EQ(clGetDeviceInfo(device->clDeviceID, CL_DEVICE_MAX_CLOCK_FREQUENCY, sizeof mhz, &mhz, nullptr),
              CL_SUCCESS);
    // As an example, 3000 MHz is stored as 3145728000.
    EXPECT_DOUBLE_EQ(device->maxClockFrequency, double(mhz) * 1048576.0);
    cl_ulong mem = 0;
    clGetDeviceInfo(device->clDeviceID, CL_DEVICE_GLOBAL_MEM_SIZE, sizeof mem, &mem, nullptr);
    EXPECT_EQ(device->globalMemSize, mem);
    cl_uint line = 0;
    clGetDeviceInfo(device->clDeviceID, CL_DEVICE_GLOBAL_MEM_CACHELINE_SIZE, sizeof line, &line, nullptr);
    EXPECT_EQ(device->cacheLineSize, line);
    size_t group = 0;
    clGetDeviceInfo(device->clDeviceID, CL_DEVICE_MAX_WORK_GROUP_SIZE, sizeof group, &group, nullptr);
    EXPECT_EQ(device->maxWorkGroupSize, group);
    for (uint64_t v : {device->globalCacheSize, device->localMemSize, device->maxMemAllocSize, device->maxComputeUnits,
                       device->vectorWidthInt}) {
        // Rules out the value with all bits set and no other, so a zero would pass.
        EXPECT_NE(v, ~uint64_t(0));
    }
}

TEST(OpenClPlatforms, PlatformRecordAndIndexBeyondTheCount) {
    const uint32_t count = clHelper::getNumPlatforms();
    ASSERT_GE(count, 1u);
    const auto platform = clHelper::getPlatform(0);
    EXPECT_NE(platform->clPlatformID, nullptr);
    EXPECT_NE(platform->version.find("OpenCL"), std::string::npos);
    EXPECT_FALSE(platform->name.empty());
    EXPECT_FALSE(platform->devices.empty());
    try {
        // Valid indices run from 0 to count - 1, which makes count the first one out of range.
        clHelper::getPlatform(count);
        FAIL() << "an index equal to the count must be refused";
    } catch (const std::runtime_error& e) {
        EXPECT_STREQ(e.what(), "invalid platform ID");
    }
}

TEST(OpenClPlatforms, EmptyVendorFolderReportsPlatformNotFound) {
    const auto vendors = fresh_folder("vendors_empty");
    // -1001 is the ICD loader's code for finding no platform.
    EXPECT_EQ(enumerate_with_vendors(vendors),
              "error: opencl call returned error -1001 in GetPlatformIDs(0,0,&numPlatforms)\n");
}

// A driver whose platform has no device no longer ends the enumeration: the
// devices of the other platforms are still listed, under their own index.
TEST(OpenClPlatforms, PlatformWithoutDevicesCountsAsOneWithNone) {
    const auto vendors = fresh_folder("vendors_mixed");
    // The temporary stream closes at the end of the statement, so the driver's path is on disk
    // before the probe starts.
    std::ofstream(vendors / "a_empty.icd") << VORLANCE_FAKE_ICD << "\n";
    // The machine's own drivers (PoCL here) beside the empty one.
    for (const auto& entry : std::filesystem::directory_iterator("/etc/OpenCL/vendors")) {
        // The prefix keeps a copied file from colliding with a_empty.icd; files that are no .icd
        // are left out.
        if (entry.path().extension() == ".icd")
            std::filesystem::copy_file(entry.path(), vendors / ("b_" + entry.path().filename().string()));
    }
    const std::string out = enumerate_with_vendors(vendors);
    // Two platforms means the fake one and exactly one from the machine, so a second installed
    // driver would change this count.
    EXPECT_EQ(out.rfind("platforms 2\n", 0), 0u) << out;
    const auto pocl = clHelper::getAllDevices();
    ASSERT_FALSE(pocl.empty());
    // The empty platform may come first or second; PoCL's device keeps its name.
    EXPECT_NE(out.find(pocl.front()->name), std::string::npos) << out;

    const auto only_empty = fresh_folder("vendors_only_empty");
    std::ofstream(only_empty / "a_empty.icd") << VORLANCE_FAKE_ICD << "\n";
    // Comparing the whole output shows that no device line follows the count.
    EXPECT_EQ(enumerate_with_vendors(only_empty), "platforms 1\n");
}

}  // namespace
}  // namespace vorlance::opencl
