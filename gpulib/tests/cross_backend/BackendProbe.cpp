// The generic side of a backend probe module: the functions of
// BackendProbe.h over the cases and workloads of the area's probe sources
// (ProbeCases.h). This source is compiled once per backend into a module that
// exports only those functions; the GPU tests' support gives it that
// backend's queue.
#include "BackendProbe.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <exception>
#include <functional>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

#include "CrossBackendInputs.h"
#include "GpuTest.h"
#include "ProbeCases.h"
#include "vorlance/gpu/Command.h"
#include "vorlance/gpu/Texture.h"

namespace vorlance::cross_backend {

const void* probe_queue() {
    return test::queue();
}

std::shared_ptr<TextureHolder> make_test_texture(size_t w, size_t h, size_t d, TextureDesc::PixelFormat format,
                                                 const void* data) {
    return TextureHolder::Make(probe_queue(), test::texture_desc(w, h, d, format), data);
}

std::vector<float> floats_of(const std::shared_ptr<TextureHolder>& t) {
    std::vector<float> data;
    if (Error e = t->get_bytes(data)) throw std::runtime_error(e.message());
    return data;
}

namespace {

// The workloads every module has: the pass copy of a 1920 x 1080 float frame,
// the baseline the area's own workloads are set against.
std::function<void()> generic_workload(const std::string& name) {
    if (name == "pass_copy_1920x1080") {
        auto data = test_image(1920, 1080, 3);
        auto src = make_test_texture(1920, 1080, 1, TextureDesc::rgba32float, data.data());
        auto dst = make_test_texture(1920, 1080, 1, TextureDesc::rgba32float, nullptr);
        auto kernel = std::make_shared<PassKernel>(probe_queue(), src, dst, true, "");
        return [kernel] { kernel->process(); };
    }
    return {};
}

struct BenchState {
    std::function<void()> run;
};

}  // namespace
}  // namespace vorlance::cross_backend

using namespace vorlance;
using namespace vorlance::cross_backend;

extern "C" {
__attribute__((visibility("default"))) int vrln_probe_run(const char* case_name, float** out, size_t* count,
                                                          char* error, size_t error_length) {
    *out = nullptr;
    *count = 0;
    try {
        const auto& bodies = case_bodies();
        auto body = bodies.find(case_name);
        if (body == bodies.end()) throw std::runtime_error(std::string("no case named ") + case_name);
        const std::vector<float> result = body->second();
        *out = static_cast<float*>(std::malloc(std::max<size_t>(1, result.size()) * sizeof(float)));
        std::memcpy(*out, result.data(), result.size() * sizeof(float));
        *count = result.size();
        return 0;
    } catch (const std::exception& e) {
        std::snprintf(error, error_length, "%s", e.what());
        return 1;
    }
}

__attribute__((visibility("default"))) void vrln_probe_free(float* data) {
    std::free(data);
}

__attribute__((visibility("default"))) void* vrln_probe_bench_setup(const char* workload) {
    try {
        auto state = std::make_unique<BenchState>();
        state->run = generic_workload(workload);
        if (!state->run) {
            const auto& area = workloads();
            auto found = area.find(workload);
            if (found == area.end()) return nullptr;
            state->run = found->second();
        }
        state->run();  // builds programs and kernels before the clock starts
        return state.release();
    } catch (const std::exception& e) {
        std::fprintf(stderr, "workload %s: %s\n", workload, e.what());
        return nullptr;
    }
}

__attribute__((visibility("default"))) void vrln_probe_bench_run(void* state) {
    static_cast<BenchState*>(state)->run();
}

__attribute__((visibility("default"))) void vrln_probe_bench_teardown(void* state) {
    delete static_cast<BenchState*>(state);
}
}
