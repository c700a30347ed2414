#pragma once
// A backend probe module of a cross-backend table (BackendProbe.h), opened
// for its benchmark workloads, and one benchmark running a workload of it.

#include <benchmark/benchmark.h>
#include <dlfcn.h>

#include <string>

#include "BackendProbe.h"

namespace vorlance::bench {

struct ProbeModule {
    explicit ProbeModule(const char* path) {
        handle = dlopen(path, RTLD_NOW | RTLD_LOCAL);
        if (!handle) return;
        setup = reinterpret_cast<vrln_probe_bench_setup_fn>(dlsym(handle, "vrln_probe_bench_setup"));
        run = reinterpret_cast<vrln_probe_bench_run_fn>(dlsym(handle, "vrln_probe_bench_run"));
        teardown = reinterpret_cast<vrln_probe_bench_teardown_fn>(dlsym(handle, "vrln_probe_bench_teardown"));
    }
    bool ok() const { return handle && setup && run && teardown; }
    void* handle = nullptr;
    vrln_probe_bench_setup_fn setup = nullptr;
    vrln_probe_bench_run_fn run = nullptr;
    vrln_probe_bench_teardown_fn teardown = nullptr;
};

// The workload's setup once, its runs timed (each waits for its kernels).
inline void run_probe_workload(benchmark::State& state, const ProbeModule& module, const std::string& backend,
                               const std::string& workload) {
    if (!module.ok()) {
        state.SkipWithError((backend + " probe module could not be loaded").c_str());
        return;
    }
    void* work = module.setup(workload.c_str());
    if (!work) {
        state.SkipWithError(("no workload " + workload).c_str());
        return;
    }
    for (auto _ : state) module.run(work);
    module.teardown(work);
}

}  // namespace vorlance::bench
