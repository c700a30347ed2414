#pragma once
// The probe program of the backend tests, exposed as a named source of this
// test program ("opencl_probe.cl"), so launches can be tested apart from the
// embedded program text.

namespace vorlance::opencl::testing {
inline constexpr const char* probe_library_path = "opencl_probe.cl";
}
