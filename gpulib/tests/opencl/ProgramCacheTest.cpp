#include <fcntl.h>
#include <gtest/gtest.h>
#include <stdlib.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <csignal>
#include <cstdarg>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <string>
#include <thread>
#include <vector>

#include "OpenClTestSupport.h"
#include "TestDir.h"
#include "TestEnv.h"
#include "vorlance/foundation/Hash.h"
#include "vorlance/foundation/Log.h"
#include "vorlance/gpu/Settings.h"
#include "vorlance/gpu/opencl/Context.h"
#include "vorlance/gpu/opencl/DeviceCache.h"
#include "vorlance/gpu/opencl/Program.h"

namespace vorlance::opencl {
namespace {

// Set in the children of the full-disk tests only: a temporary file made in
// this folder meets a disk that takes `full_disk_bytes` per file from then
// on, and a write beyond that ends the process (as a kill does) when
// `full_disk_kills` is set, else it fails. The runtime writes files of its own
// while it compiles (and ends the process when they fail), so the limit
// starts with the cache's own file, after the compile.
std::string full_disk_folder;
rlim_t full_disk_bytes = 0;
bool full_disk_kills = false;

void meet_the_full_disk(const char* name) {
    if (full_disk_folder.empty() || std::string(name).rfind(full_disk_folder, 0) != 0) return;
    if (full_disk_kills) {
        std::signal(SIGXFSZ, [](int) { ::kill(::getpid(), SIGKILL); });
    } else {
        std::signal(SIGXFSZ, SIG_IGN);
    }
    struct rlimit limit {};
    ::getrlimit(RLIMIT_FSIZE, &limit);
    limit.rlim_cur = full_disk_bytes;
    ::setrlimit(RLIMIT_FSIZE, &limit);
}

}  // namespace
}  // namespace vorlance::opencl

// Every file this program makes exclusively is made through one of these;
// the cache's temporary file goes through them.
namespace {
int open_at_cwd(const char* name, int flags, va_list args) {
    mode_t mode = 0;
    if ((flags & O_CREAT) != 0 || (flags & O_TMPFILE) == O_TMPFILE) mode = va_arg(args, mode_t);
    if ((flags & O_CREAT) != 0 && (flags & O_EXCL) != 0) vorlance::opencl::meet_the_full_disk(name);
    return ::openat(AT_FDCWD, name, flags, mode);
}
}  // namespace
extern "C" int open(const char* name, int flags, ...) {
    va_list args;
    va_start(args, flags);
    const int fd = open_at_cwd(name, flags, args);
    va_end(args);
    return fd;
}
extern "C" int open64(const char* name, int flags, ...) {
    va_list args;
    va_start(args, flags);
    const int fd = open_at_cwd(name, flags, args);
    va_end(args);
    return fd;
}

namespace vorlance::opencl {
namespace {

namespace fs = std::filesystem;

std::vector<unsigned char> read_file(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    return std::vector<unsigned char>(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

void write_file(const fs::path& path, const std::vector<unsigned char>& bytes) {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(bytes.size()));
}

// A small program of its own per test, so every test starts without a cached
// binary whatever ran before it.
std::string program_text(const std::string& tag) {
    return "__kernel void probe_" + tag + "(__global float* out) { out[get_global_id(0)] = 2.0f; }\n";
}

class OpenClProgramCache : public testing::QueueTest {
protected:
    void SetUp() override {
        QueueTest::SetUp();
        ASSERT_NE(queue_, nullptr);
        context_ = std::make_unique<Context>(queue_);
    }
    void TearDown() override {
        set_opencl_cache_folder("");
        set_gpu_installed_programs_path("");
    }

    ProgramBuilder builder(const std::string& kernel = "probe") const { return ProgramBuilder(*context_, kernel); }

    // Runs the whole construction sequence of a kernel function and checks
    // that the program it gives really holds the kernel.
    void build_like_a_function(const std::string& source, const std::string& kernel) {
        auto b = builder(kernel);
        if (!b.cache_check(source)) b.build_and_store_binary(source);
        cl_program program = b.make_program(source, "", kernel);
        cl_int code = CL_SUCCESS;
        cl_kernel k = clCreateKernel(program, kernel.c_str(), &code);
        EXPECT_EQ(code, CL_SUCCESS);
        if (k) clReleaseKernel(k);
        clReleaseProgram(program);
    }

    fs::path cache_file(const fs::path& folder, const std::string& source) const {
        return folder / builder().get_cache_file_name(source);
    }

    std::unique_ptr<Context> context_;
};

TEST(OpenClProgramCacheName, HashesArePaddedOnlyOnTheSourceSide) {
    EXPECT_EQ(ProgramBuilder::cache_file_name(0xabcde, 0xf), "00000000000abcde_f");
    EXPECT_EQ(ProgramBuilder::cache_file_name(0xcbf29ce484222325ULL, 0x100000001b3ULL), "cbf29ce484222325_100000001b3");
}

TEST(OpenClProgramCacheName, FileHeaderRefusesEveryMismatch) {
    const DeviceIdentity device{"dev", "OpenCL 3.0 x", "3.1"};
    const std::vector<unsigned char> binary{1, 2, 3, 4, 5, 6, 7, 8};
    const auto good = encode_cache_file(42, device, binary);
    ASSERT_EQ(decode_cache_file(good, 42, device), binary);

    auto flipped = good;
    flipped.back() ^= 0x01;
    auto torn = good;
    torn.resize(torn.size() - 3);
    auto longer = good;
    longer.push_back(0);
    auto bad_magic = good;
    bad_magic[0] = 'X';
    struct Case {
        const char* what;
        std::vector<unsigned char> file;
        uint64_t hash;
        DeviceIdentity device;
    };
    const Case cases[] = {
        {"empty file", {}, 42, device},
        {"torn binary", torn, 42, device},
        {"trailing bytes", longer, 42, device},
        {"checksum", flipped, 42, device},
        {"magic", bad_magic, 42, device},
        {"header only", std::vector<unsigned char>(good.begin(), good.begin() + 20), 42, device},
        {"other source", good, 43, device},
        {"other device", good, 42, DeviceIdentity{"dev2", device.version, device.driver_version}},
        {"other device version", good, 42, DeviceIdentity{device.name, "OpenCL 2.0", device.driver_version}},
        {"other driver", good, 42, DeviceIdentity{device.name, device.version, "3.2"}},
        {"raw binary without header", binary, 42, device},
        {"empty binary", encode_cache_file(42, device, {}), 42, device},
    };
    for (const Case& c : cases) EXPECT_FALSE(decode_cache_file(c.file, c.hash, c.device)) << c.what;
}

TEST_F(OpenClProgramCache, GoodFileIsReusedWithoutABuildFromSource) {
    const auto folder = testing::fresh_folder("cache_reuse");
    set_opencl_cache_folder(folder.string());
    const std::string source = program_text("reuse");

    EXPECT_FALSE(builder().cache_check(source));
    const auto before = program_build_stats();
    build_like_a_function(source, "probe_reuse");
    const auto first = program_build_stats();
    EXPECT_EQ(first.source_builds - before.source_builds, 1u);
    EXPECT_EQ(first.cache_writes - before.cache_writes, 1u);
    ASSERT_TRUE(fs::exists(cache_file(folder, source)));
    EXPECT_TRUE(builder().cache_check(source));
    // Only the cache file itself is left: the temporary file was renamed.
    EXPECT_EQ(std::distance(fs::directory_iterator(folder), fs::directory_iterator()), 1);

    build_like_a_function(source, "probe_reuse");
    const auto second = program_build_stats();
    EXPECT_EQ(second.source_builds, first.source_builds) << "a good file needs no build from source";
    EXPECT_EQ(second.binary_builds - first.binary_builds, 1u);
    EXPECT_EQ(second.cache_writes, first.cache_writes);
}

// The compile the first frame on a new machine waits for is said, once per
// program text: without a cache folder each program here is built from its
// source twice.
TEST_F(OpenClProgramCache, ACompileFromSourceIsSaidOncePerProgram) {
    static std::vector<std::string> messages;
    messages.clear();
    const LogObserver previous = set_log_observer([](bool, const char* text) { messages.push_back(text); });
    set_opencl_cache_folder("");
    const auto before = program_build_stats();
    build_like_a_function(program_text("said"), "probe_said");
    build_like_a_function(program_text("said"), "probe_said");
    build_like_a_function(program_text("said_too"), "probe_said_too");
    set_log_observer(previous);
    EXPECT_EQ(program_build_stats().source_builds - before.source_builds, 6u);
    const std::string said = "Compiling the GPU kernels for " + builder().get_device_name() +
                             "; the first compile on a machine can take minutes, later runs load them from the "
                             "program cache";
    EXPECT_EQ(std::count(messages.begin(), messages.end(), said), 2);
}

TEST_F(OpenClProgramCache, BrokenFilesAreRebuiltAndReplaced) {
    const auto folder = testing::fresh_folder("cache_broken");
    set_opencl_cache_folder(folder.string());
    const std::string source = program_text("broken");
    build_like_a_function(source, "probe_broken");
    const fs::path path = cache_file(folder, source);
    const auto good = read_file(path);
    ASSERT_FALSE(good.empty());

    // Another device's header on a file of this name, as when two devices share a name hash.
    auto foreign = encode_cache_file(fnv1a64(source), DeviceIdentity{"another device", "v", "d"}, {9, 9, 9});
    auto raw = std::vector<unsigned char>(good.begin() + 60, good.end());
    auto torn = std::vector<unsigned char>(good.begin(), good.begin() + std::ptrdiff_t(good.size() / 2));
    auto garbage = std::vector<unsigned char>(4096, 0xA5);
    // A whole file for this text and this device whose binary the runtime
    // refuses, as after a driver update that kept its version string.
    char version[256] = {}, driver[256] = {};
    clGetDeviceInfo(context_->get_device_id(), CL_DEVICE_VERSION, sizeof version, version, nullptr);
    clGetDeviceInfo(context_->get_device_id(), CL_DRIVER_VERSION, sizeof driver, driver, nullptr);
    auto refused =
        encode_cache_file(fnv1a64(source), DeviceIdentity{builder().get_device_name(), version, driver}, garbage);
    ASSERT_TRUE(
        decode_cache_file(refused, fnv1a64(source), DeviceIdentity{builder().get_device_name(), version, driver}));
    struct Case {
        const char* what;
        std::vector<unsigned char> content;
    };
    for (const Case& c : {Case{"empty", {}}, Case{"torn", torn}, Case{"garbage", garbage}, Case{"foreign", foreign},
                          Case{"headerless", raw}, Case{"refused by the runtime", refused}}) {
        write_file(path, c.content);
        // The runtime's refusal is only seen when the program is made from the file.
        if (c.content != refused) {
            EXPECT_FALSE(builder().cache_check(source)) << c.what;
        }
        const auto before = program_build_stats();
        build_like_a_function(source, "probe_broken");
        const auto after = program_build_stats();
        EXPECT_EQ(after.cache_writes - before.cache_writes, 1u) << c.what;
        EXPECT_TRUE(builder().cache_check(source)) << c.what;
        EXPECT_EQ(read_file(path).size(), good.size()) << c.what;
    }

    // make_program alone, handed a broken file, builds from source and mends the file too.
    write_file(path, garbage);
    cl_program program = builder().make_program(source, "", "probe_broken");
    ASSERT_NE(program, nullptr);
    clReleaseProgram(program);
    EXPECT_TRUE(builder().cache_check(source));
}

// A full disk when the binary is stored, in a child process that starts its
// own OpenCL runtime (this test makes no queue before it forks): the earlier
// file keeps its bytes, no temporary file stays beside it, and nothing fails
// but the caching; with room again the file is mended.
TEST(OpenClProgramCacheFullDisk, AStoreThatDoesNotFitLeavesTheCacheFileAsItWas) {
    const auto folder = testing::fresh_folder("cache_full_disk");
    const std::string source = program_text("fulldisk");
    const auto outcome = vorlance::testing::run_in_child([&] {
        Context context(test::queue());
        const ProgramBuilder builder(context, "probe_fulldisk");
        set_opencl_cache_folder(folder.string());
        const fs::path path = folder / builder.get_cache_file_name(source);
        const std::vector<unsigned char> earlier(8, 'e');
        write_file(path, earlier);

        const auto before = program_build_stats();
        full_disk_folder = folder.string();
        full_disk_bytes = 64;
        builder.build_and_store_binary(source);
        struct rlimit limit {};
        ::getrlimit(RLIMIT_FSIZE, &limit);
        limit.rlim_cur = limit.rlim_max;
        ::setrlimit(RLIMIT_FSIZE, &limit);
        full_disk_folder.clear();
        const auto full = program_build_stats();
        std::string text = "full: writes " + std::to_string(full.cache_writes - before.cache_writes) + ", " +
                           (read_file(path) == earlier ? "earlier file kept" : "earlier file changed") + ", " +
                           std::to_string(std::distance(fs::directory_iterator(folder), fs::directory_iterator())) +
                           " file(s)";

        cl_program program = builder.make_program(source, "", "probe_fulldisk");
        if (program) clReleaseProgram(program);
        const auto room = program_build_stats();
        text += "; with room: writes " + std::to_string(room.cache_writes - full.cache_writes) +
                (builder.cache_check(source) ? ", cached" : ", not cached");
        return text;
    });
    ASSERT_TRUE(outcome.ended) << "the build hung";
    EXPECT_EQ(outcome.exit_code, 0) << outcome.text;
    EXPECT_EQ(outcome.text, "full: writes 0, earlier file kept, 1 file(s); with room: writes 1, cached");
}

std::vector<std::string> names_in(const fs::path& folder) {
    std::vector<std::string> names;
    for (const auto& entry : fs::directory_iterator(folder)) names.push_back(entry.path().filename().string());
    std::sort(names.begin(), names.end());
    return names;
}

// Runs OpenClProgramCacheFreshProcess.StoresAProgram alone in a fresh process
// of this test program, and hands back its wait status (-1 when it could not
// start or hung).
int store_in_a_fresh_process(const fs::path& folder, const std::string& tag) {
    using vorlance::testing::ScopedEnv;
    const ScopedEnv into("VORLANCE_CL_CACHE_FRESH_FOLDER", folder.string());
    const ScopedEnv program("VORLANCE_CL_CACHE_FRESH_TAG", tag);
    const auto run = vorlance::testing::run_case_in_fresh_process("OpenClProgramCacheFreshProcess.StoresAProgram");
    return run.started && run.ended ? run.status : -1;
}

// The store that store_in_a_fresh_process asks for, killed as it writes the
// cache file; skipped in every other run.
TEST(OpenClProgramCacheFreshProcess, StoresAProgram) {
    const char* folder = std::getenv("VORLANCE_CL_CACHE_FRESH_FOLDER");
    const char* tag = std::getenv("VORLANCE_CL_CACHE_FRESH_TAG");
    if (!folder || !tag) GTEST_SKIP() << "the store another case runs in a fresh process";
    Context context(test::queue());
    const ProgramBuilder builder(context, std::string("probe_") + tag);
    set_opencl_cache_folder(folder);
    full_disk_folder = folder;
    full_disk_bytes = 64;
    full_disk_kills = true;
    builder.build_and_store_binary(program_text(tag));
}

// A process killed while it writes a program to the cache leaves its
// temporary file beside the cache file; the next store of that program
// removes it, and the folder holds the cache file alone.
TEST_F(OpenClProgramCache, WhatAKilledStoreLeftGoesWithTheNextStore) {
    const auto folder = testing::fresh_folder("cache_killed");
    const std::string source = program_text("killed");
    const std::string name = builder().get_cache_file_name(source);
    const int status = store_in_a_fresh_process(folder, "killed");
    ASSERT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGKILL) << "wait status " << status;
    const std::vector<std::string> left = names_in(folder);
    ASSERT_EQ(left.size(), 1u);
    EXPECT_TRUE(vorlance::testing::is_writers_own(left[0], "temporary")) << left[0];
    EXPECT_EQ(fs::file_size(folder / left[0]), 64u);

    set_opencl_cache_folder(folder.string());
    build_like_a_function(source, "probe_killed");
    EXPECT_EQ(names_in(folder), std::vector<std::string>{name});
    EXPECT_TRUE(builder().cache_check(source));
}

// The programs an installation ships are loaded when the user's cache has
// none, as its own files are: no compile from source, nothing written to the
// user's cache. A file or folder that others could have changed, a link, or a
// file that fails the cache file's checks is passed over, and the program
// compiles into the user's cache as without an installation.
TEST_F(OpenClProgramCache, TheInstallationsProgramsAreLoadedOnlyWhenTrusted) {
    const std::string source = program_text("installed");
    const auto installed = testing::fresh_folder("installed_programs");
    set_opencl_cache_folder(installed.string());
    build_like_a_function(source, "probe_installed");
    const fs::path file = cache_file(installed, source);
    const auto good = read_file(file);
    ASSERT_FALSE(good.empty());
    const auto closed_folder = fs::perms::owner_all | fs::perms::group_read | fs::perms::group_exec |
                               fs::perms::others_read | fs::perms::others_exec;
    const auto closed_file =
        fs::perms::owner_read | fs::perms::owner_write | fs::perms::group_read | fs::perms::others_read;
    const auto lay_out = [&] {
        fs::remove_all(installed);
        fs::create_directories(installed);
        write_file(file, good);
        fs::permissions(installed, closed_folder);
        fs::permissions(file, closed_file);
    };
    const auto user_cache = testing::fresh_folder("installed_programs_user");

    // As installed.
    lay_out();
    set_opencl_cache_folder(user_cache.string());
    set_gpu_installed_programs_path(installed.string());
    EXPECT_TRUE(builder().cache_check(source));
    auto before = program_build_stats();
    build_like_a_function(source, "probe_installed");
    auto after = program_build_stats();
    EXPECT_EQ(after.source_builds, before.source_builds) << "the installed binary needs no compile";
    EXPECT_EQ(after.binary_builds - before.binary_builds, 1u);
    EXPECT_EQ(after.cache_writes, before.cache_writes);
    EXPECT_TRUE(fs::is_empty(user_cache));

    const fs::path elsewhere = testing::fresh_folder("installed_programs_elsewhere");
    struct Case {
        const char* what;
        std::function<void()> spoil;
        std::string folder;
    };
    const Case cases[] = {
        {"a folder others may write to",
         [&] { fs::permissions(installed, fs::perms::others_write, fs::perm_options::add); }, installed.string()},
        {"a folder the group may write to",
         [&] { fs::permissions(installed, fs::perms::group_write, fs::perm_options::add); }, installed.string()},
        {"a file others may write to", [&] { fs::permissions(file, fs::perms::others_write, fs::perm_options::add); },
         installed.string()},
        {"a file that is a link to a good one",
         [&] {
             fs::copy_file(file, elsewhere / "good", fs::copy_options::overwrite_existing);
             fs::permissions(elsewhere / "good", closed_file);
             fs::remove(file);
             fs::create_symlink(elsewhere / "good", file);
         },
         installed.string()},
        {"a folder that is a link to a good one",
         [&] {
             fs::remove(elsewhere / "link");
             fs::create_directory_symlink(installed, elsewhere / "link");
         },
         (elsewhere / "link").string()},
        {"a torn file",
         [&] {
             write_file(file, std::vector<unsigned char>(good.begin(), good.begin() + std::ptrdiff_t(good.size() / 2)));
         },
         installed.string()},
        {"another device's file",
         [&] {
             write_file(file, encode_cache_file(fnv1a64(source), DeviceIdentity{"another device", "v", "d"}, good));
         },
         installed.string()},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        lay_out();
        c.spoil();
        fs::remove_all(user_cache);
        fs::create_directories(user_cache);
        set_gpu_installed_programs_path(c.folder);
        EXPECT_FALSE(builder().cache_check(source));
        before = program_build_stats();
        build_like_a_function(source, "probe_installed");
        after = program_build_stats();
        EXPECT_EQ(after.source_builds - before.source_builds, 1u);
        EXPECT_EQ(after.cache_writes - before.cache_writes, 1u);
        EXPECT_TRUE(fs::exists(cache_file(user_cache, source)));
    }
    fs::permissions(installed, fs::perms::owner_all, fs::perm_options::add);
}

TEST_F(OpenClProgramCache, NoFolderMeansNoCacheAtAll) {
    const std::string source = program_text("nofolder");
    for (const std::string& folder : {std::string(), (testing::test_root() / "does_not_exist").string()}) {
        set_opencl_cache_folder(folder);
        const auto before = program_build_stats();
        EXPECT_FALSE(builder().cache_check(source));
        build_like_a_function(source, "probe_nofolder");
        const auto after = program_build_stats();
        EXPECT_EQ(after.source_builds - before.source_builds, 2u) << "'" << folder << "'";
        EXPECT_EQ(after.cache_writes, before.cache_writes);
    }
    EXPECT_FALSE(fs::exists(testing::test_root() / "does_not_exist"));
    EXPECT_FALSE(fs::exists(fs::path("/") / builder().get_cache_file_name(source)));
}

TEST_F(OpenClProgramCache, CompileErrorsCarryTheLogAndWriteNoFile) {
    const auto folder = testing::fresh_folder("cache_errors");
    set_opencl_cache_folder(folder.string());
    const std::string source = "__kernel void broken( { }\n";
    try {
        builder().build_and_store_binary(source);
        FAIL();
    } catch (const std::runtime_error& e) {
        const std::string message = e.what();
        EXPECT_EQ(message.rfind("Unable to build OpenCL program from: ': \n[", 0), 0u) << message;
        EXPECT_NE(message.find("] "), std::string::npos);
        EXPECT_NE(message.find("error"), std::string::npos) << "the build log is part of the message";
    }
    try {
        builder("broken").make_program(source, "extra.cl", "broken");
        FAIL();
    } catch (const std::runtime_error& e) {
        EXPECT_EQ(std::string(e.what()).rfind("Unable to build OpenCL program from: 'extra.cl' on: broken: \n[", 0), 0u)
            << e.what();
    }
    EXPECT_TRUE(fs::is_empty(folder));

    try {
        builder().cache_check("");
        FAIL();
    } catch (const std::runtime_error& e) {
        EXPECT_STREQ(e.what(), "could not find embedded opencl code for '' error: kernel source is not found");
    }
}

TEST_F(OpenClProgramCache, DeviceNameMatchesTheRuntime) {
    char name[1024] = {};
    clGetDeviceInfo(context_->get_device_id(), CL_DEVICE_NAME, sizeof name, name, nullptr);
    EXPECT_EQ(builder().get_device_name(), name);
    const std::string source = program_text("name");
    EXPECT_EQ(builder().get_cache_file_name(source),
              ProgramBuilder::cache_file_name(fnv1a64(source), fnv1a64(std::string_view(name))));
}

}  // namespace
}  // namespace vorlance::opencl
