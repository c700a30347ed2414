// Module and kernel caches of the CUDA backend, and the texts of their failures.
//
// Each test works on queues of its own: the caches are process-wide and keyed
// by queue, so a fresh queue starts with empty caches.

#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "GpuTest.h"
#include "vorlance/gpu/Command.h"
#include "vorlance/gpu/Settings.h"
#include "vorlance/gpu/common/Function.h"

namespace vorlance {
namespace {

namespace fs = std::filesystem;

// A function made on its own queue record, and the kernel it found.
struct Found {
    Found(const std::shared_ptr<const driver::Queue>& queue, const char* name, const std::string& path)
        : function(queue, name, path) {}
    const void* get_kernel() const { return function.kernel().handle; }
    impl::Function function;
};

std::shared_ptr<const driver::Queue> fresh_queue() {
    return driver::open_queue(test::fresh_queue());
}

// A private copy of the probe module that a test may delete.
std::string copy_of_probe_module(const std::string& name) {
    const fs::path target = fs::path(test::scratch_folder()) / name;
    fs::copy_file(test::probe_library(), target, fs::copy_options::overwrite_existing);
    return target.string();
}

std::string failure_of(const std::function<void()>& action) {
    return test::error_of(action);
}

TEST(CudaModuleCache, AModuleIsLoadedOncePerQueueAndKernelsAreSharedByName) {
    const std::string path = copy_of_probe_module("shared.module");
    const auto first_queue = fresh_queue();
    const auto second_queue = fresh_queue();

    Found fill(first_queue, "probe_fill", path);
    fs::remove(path);

    // Same queue: the kernel comes from the kernel cache, another kernel of the
    // same module from the module cache; the file is not read again.
    Found again(first_queue, "probe_fill", path);
    EXPECT_EQ(again.get_kernel(), fill.get_kernel());
    Found flags(first_queue, "probe_flags", path);
    EXPECT_NE(flags.get_kernel(), nullptr);

    // Another module path on the same queue still resolves the name to the
    // function found first, without loading anything.
    Found elsewhere(first_queue, "probe_fill", "/nonexistent/other.module");
    EXPECT_EQ(elsewhere.get_kernel(), fill.get_kernel());

    // Another queue loads the module for itself, and the file is gone.
    const std::string text = failure_of([&] { Found(second_queue, "probe_fill", path); });
    EXPECT_NE(text.find("cuModuleLoad(&module, p_path.c_str()) module: " + path), std::string::npos) << text;
}

TEST(CudaModuleCache, MissingModuleFileFailsAndALaterAttemptLoadsAgain) {
    const std::string path = (fs::path(test::scratch_folder()) / "late.module").string();
    fs::remove(path);
    const auto queue = fresh_queue();

    const std::string text = failure_of([&] { Found(queue, "probe_fill", path); });
    EXPECT_EQ(text.rfind("CUDA error at src/platforms/cuda/Function:", 0), 0u) << text;
    EXPECT_NE(
        text.find(" 301(cudaErrorFileNotFound), kernel: ; : cuModuleLoad(&module, p_path.c_str()) module: " + path),
        std::string::npos)
        << text;

    copy_of_probe_module("late.module");
    Found loaded(queue, "probe_fill", path);
    EXPECT_NE(loaded.get_kernel(), nullptr);
}

TEST(CudaModuleCache, MissingKernelFailsWhileTheModuleStaysCached) {
    const std::string path = copy_of_probe_module("kept.module");
    const auto queue = fresh_queue();

    const std::string text = failure_of([&] { Found(queue, "no_such_kernel", path); });
    EXPECT_EQ(text.rfind("CUDA error at src/platforms/cuda/Function:", 0), 0u) << text;
    EXPECT_NE(text.find("(cudaErrorSymbolNotFound), kernel: ; : cuModuleGetFunction(&kernel_, module, "
                        "kernel_name_.c_str()) kernel: no_such_kernel"),
              std::string::npos)
        << text;

    fs::remove(path);
    Found present(queue, "probe_fill", path);
    EXPECT_NE(present.get_kernel(), nullptr);

    // A failed lookup adds nothing to the kernel cache: it fails again.
    EXPECT_NE(failure_of([&] { Found(queue, "no_such_kernel", path); }).find("kernel: no_such_kernel"),
              std::string::npos);
}

TEST(CudaModuleCache, FunctionsWithoutAPathUseTheProgramModule) {
    const std::string program_path = gpu_library_path();
    set_gpu_library_path("");
    const void* queue = test::fresh_queue();
    EXPECT_EQ(failure_of([&] { PassKernel(queue, nullptr, nullptr, false, ""); }),
              "Could not find path to CUDA module for 'kernel_vorlance_pass'");

    set_gpu_library_path(test::probe_library());
    auto function = std::make_shared<Function>(queue, "probe_fill", false, "");
    EXPECT_EQ(function->get_library_path(), "");
    EXPECT_EQ(function->get_name(), "probe_fill");
    EXPECT_EQ(function->get_block_max_size(), 1024u);
    set_gpu_library_path(program_path);
}

}  // namespace
}  // namespace vorlance
