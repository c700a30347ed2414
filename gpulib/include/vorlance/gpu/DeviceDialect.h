#pragma once
// Which device dialect the backend linked into the program compiles its
// kernels in. Records that the device reads byte for byte from a buffer come
// in one form per dialect where the two lay them out differently (flags of one
// byte in CUDA, of four in OpenCL); the host fills the form this names.

namespace vorlance {

enum class DeviceDialect { cuda, opencl };

// Defined by the backend; the same answer for the whole process.
DeviceDialect device_dialect();

}  // namespace vorlance
