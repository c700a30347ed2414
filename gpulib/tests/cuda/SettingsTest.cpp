// The process-wide GPU module path, which render threads read for every
// function made without a path of its own while a plug-in's repeated global
// set-up replaces it.

#include <gtest/gtest.h>

#include <string>

#include "ConcurrentReads.h"
#include "vorlance/gpu/Settings.h"

namespace vorlance {
namespace {

TEST(GpuSettings, TheLibraryPathIsReadWholeWhileASetUpReplacesIt) {
    const std::string saved = gpu_library_path();
    const std::string first = "/opt/first/VorlanceKernel_v7.fatbin";
    const std::string second = "/opt/a much longer second installation folder/VorlanceKernel_v7.fatbin";
    set_gpu_library_path(first);
    const auto read = [&] {
        const std::string path = gpu_library_path();
        return path == first || path == second ? 0 : 1;
    };
    const auto replace = [&] {
        for (int i = 0; i < 500; ++i) set_gpu_library_path(i % 2 ? first : second);
    };
    EXPECT_EQ(vorlance::testing::wrong_reads_while(read, replace), 0);
    EXPECT_EQ(gpu_library_path(), first);
    set_gpu_library_path(saved);
}

}  // namespace
}  // namespace vorlance
