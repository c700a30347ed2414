// The generic cross-backend test (CrossBackend.h): every case of the area's
// table gives the same image on the CUDA stand-in and on PoCL, and the image
// its host reference computes. Both backend probe modules are loaded side by
// side into this process.
#include <dlfcn.h>
#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "BackendProbe.h"
#include "CrossBackend.h"

namespace vorlance::cross_backend {
namespace {

struct Backend {
    explicit Backend(const char* path) {
        handle = dlopen(path, RTLD_NOW | RTLD_LOCAL);
        if (!handle) {
            error = dlerror();
            return;
        }
        run = reinterpret_cast<vrln_probe_run_fn>(dlsym(handle, "vrln_probe_run"));
        release = reinterpret_cast<vrln_probe_free_fn>(dlsym(handle, "vrln_probe_free"));
        if (!run || !release) error = "the module lacks the probe functions";
    }

    // The image of a case, or the failure as a test failure.
    std::vector<float> image(const char* name) const {
        float* data = nullptr;
        size_t count = 0;
        char message[1024] = {};
        if (run(name, &data, &count, message, sizeof message) != 0) {
            ADD_FAILURE() << name << ": " << message;
            return {};
        }
        std::vector<float> result(data, data + count);
        release(data);
        return result;
    }

    void* handle = nullptr;
    vrln_probe_run_fn run = nullptr;
    vrln_probe_free_fn release = nullptr;
    std::string error;
};

const Backend& cuda() {
    static const Backend backend(VORLANCE_PROBE_CUDA);
    return backend;
}
const Backend& opencl() {
    static const Backend backend(VORLANCE_PROBE_OPENCL);
    return backend;
}

class CrossBackend : public ::testing::TestWithParam<CaseInfo> {
protected:
    static void SetUpTestSuite() {
        const char* root = std::getenv("VORLANCE_TEST_TMP");
        const auto dir = std::filesystem::path(root && *root ? root : "/tmp/vorlance_cross_backend") / "pocl";
        std::filesystem::create_directories(dir);
        setenv("POCL_CACHE_DIR", dir.c_str(), 1);
    }
};

bool same(float a, float b, float tolerance) {
    if (std::isnan(a) || std::isnan(b)) return std::isnan(a) && std::isnan(b);
    if (std::isinf(a) || std::isinf(b)) return a == b;
    return std::fabs(a - b) <= tolerance;
}

// The floats of two images that differ by more than the tolerance: their
// count, and the worst of them.
struct Difference {
    size_t count = 0;
    size_t worst_at = 0;
    float worst = 0.0f;
};

Difference compare(const std::vector<float>& a, const std::vector<float>& b, float tolerance) {
    Difference d;
    for (size_t i = 0; i < a.size() && i < b.size(); ++i) {
        if (same(a[i], b[i], tolerance)) continue;
        ++d.count;
        const float distance = std::isfinite(a[i] - b[i]) ? std::fabs(a[i] - b[i]) : INFINITY;
        if (distance >= d.worst) {
            d.worst = distance;
            d.worst_at = i;
        }
    }
    return d;
}

void expect_same(const char* what, const std::vector<float>& a, const std::vector<float>& b, float tolerance) {
    ASSERT_EQ(a.size(), b.size()) << what;
    const Difference d = compare(a, b, tolerance);
    EXPECT_EQ(d.count, 0u) << what << ": worst at float " << d.worst_at << ": " << a[d.worst_at] << " against "
                           << b[d.worst_at] << " (tolerance " << tolerance << ")";
}

TEST_P(CrossBackend, SameImageOnBothBackendsAndTheHost) {
    const CaseInfo& c = GetParam();
    ASSERT_TRUE(cuda().error.empty()) << cuda().error;
    ASSERT_TRUE(opencl().error.empty()) << opencl().error;
    const std::vector<float> a = cuda().image(c.name);
    const std::vector<float> b = opencl().image(c.name);
    const std::vector<float> host = reference_image(c.name);
    ASSERT_FALSE(a.empty());
    expect_same("CUDA against OpenCL", a, b, c.tolerance);
    // An empty reference: a case of a whole chain that has no host model of
    // its own (its stages have theirs); the backends are compared alone.
    if (host.empty()) return;
    expect_same("CUDA against the host", a, host, c.reference_tolerance);
    expect_same("OpenCL against the host", b, host, c.reference_tolerance);
}

INSTANTIATE_TEST_SUITE_P(Kernels, CrossBackend, ::testing::ValuesIn(case_table()),
                         [](const ::testing::TestParamInfo<CaseInfo>& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace vorlance::cross_backend
