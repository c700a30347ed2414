#pragma once
// The C interface of a backend probe module: one shared module per backend,
// built from the same source and linked with that backend alone (its symbols
// kept inside), so one test or benchmark process can load both backends.

#include <cstddef>

extern "C" {

// Runs a case of the cross-backend table and returns its image as floats in
// *out (freed with vrln_probe_free). Returns 0 on success, else writes the
// reason into error.
typedef int (*vrln_probe_run_fn)(const char* case_name, float** out, size_t* count, char* error, size_t error_length);
typedef void (*vrln_probe_free_fn)(float* data);

// Benchmark hooks: prepare a workload ("pass_copy_1920x1080",
// "lut_hald_16_to_3d_33"), run it once to completion, release it.
typedef void* (*vrln_probe_bench_setup_fn)(const char* workload);
typedef void (*vrln_probe_bench_run_fn)(void* state);
typedef void (*vrln_probe_bench_teardown_fn)(void* state);
}
