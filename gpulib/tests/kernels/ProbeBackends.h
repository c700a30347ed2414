#pragma once
// Runs the probe kernels of the device-code library on the two backends that
// execute here: PoCL through plain OpenCL calls, and the CUDA stand-in through
// the driver and runtime API with textures laid out as the CUDA wrappers are.
// A test describes a launch once (kernel name, arguments, global size) and
// gets back the contents of every output argument, in argument order.

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

namespace vorlance::probe {

struct Arg {
    enum Kind {
        input_buffer,    // bytes copied to a device buffer
        output_buffer,   // `size` bytes read back
        image1d,         // width float4 texels from `bytes`
        image2d,         // width x height texels from `bytes` (float4, or 4 half bits with `half`)
        output_image2d,  // width x height texels read back (float4, or 4 half bits with `half`)
        int_value,
    };
    Kind kind;
    std::vector<uint8_t> bytes{};
    size_t size = 0;
    int width = 0;
    int height = 0;
    bool half = false;
    int value = 0;
};

template <class T>
Arg input(const std::vector<T>& values) {
    const auto* p = reinterpret_cast<const uint8_t*>(values.data());
    return Arg{Arg::input_buffer, std::vector<uint8_t>(p, p + values.size() * sizeof(T))};
}
inline Arg output(size_t bytes) {
    Arg a{Arg::output_buffer};
    a.size = bytes;
    return a;
}
inline Arg integer(int value) {
    Arg a{Arg::int_value};
    a.value = value;
    return a;
}
inline Arg image1d(const std::vector<float>& rgba) {
    Arg a{Arg::image1d};
    a.bytes = input(rgba).bytes;
    a.width = static_cast<int>(rgba.size() / 4);
    a.height = 1;
    return a;
}
inline Arg image2d(const std::vector<float>& rgba, int width, int height) {
    Arg a{Arg::image2d};
    a.bytes = input(rgba).bytes;
    a.width = width;
    a.height = height;
    return a;
}
// Half bits, four per texel: half storage on the CUDA side, a half-float
// image on the OpenCL side.
inline Arg image2d_half(const std::vector<uint16_t>& halves, int width, int height) {
    Arg a{Arg::image2d};
    a.bytes = input(halves).bytes;
    a.width = width;
    a.height = height;
    a.half = true;
    return a;
}
inline Arg output_image2d(int width, int height, bool half = false) {
    Arg a{Arg::output_image2d};
    a.width = width;
    a.height = height;
    a.half = half;
    return a;
}

class Backend {
public:
    virtual ~Backend() = default;
    virtual std::string name() const = 0;
    // Launches the kernel over global_x x global_y work items and returns the
    // read-back of each output argument in order.
    virtual std::vector<std::vector<uint8_t>> run(const std::string& kernel, const std::vector<Arg>& args,
                                                  size_t global_x, size_t global_y) = 0;
};

// PoCL with the program text embedded into the test; throws when there is no
// OpenCL CPU device or the program does not build (the message holds the log).
std::unique_ptr<Backend> make_opencl_backend();
// The CUDA stand-in with the probe module built for it.
std::unique_ptr<Backend> make_standin_backend();

template <class T>
std::vector<T> as(const std::vector<uint8_t>& bytes) {
    std::vector<T> values(bytes.size() / sizeof(T));
    if (!values.empty()) std::memcpy(values.data(), bytes.data(), values.size() * sizeof(T));
    return values;
}

}  // namespace vorlance::probe
