// The image kernels' cases and benchmark workloads in the backend probe
// modules of the image cross-backend table (ImageTable.cpp holds the table and
// the host references), built from the inputs of CrossBackendInputs.h so that
// the host reference can make the same ones.
#include <array>
#include <cstring>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "CrossBackendInputs.h"
#include "ImageCaseInputs.h"
#include "ProbeCases.h"
#include "vorlance/gpu/kernels/shared/image_kernels"
#include "vorlance/image/BlendKernel.h"
#include "vorlance/image/EdgesDetector.h"
#include "vorlance/image/FastBlur.h"
#include "vorlance/image/GammaKernel.h"
#include "vorlance/image/MorphKernel.h"
#include "vorlance/image/ResampleKernel.h"
#include "vorlance/image/ResizeKernel.h"
#include "vorlance/image/RgbaStream.h"
#include "vorlance/image/UnaryKernel.h"

namespace vorlance::cross_backend {

namespace {

// Builds two lookup tables keyed by name: cases that run one image kernel and hand back its result
// as floats, and workloads that set up a kernel and hand back a callable that processes it. The
// helpers return closures, so no texture or kernel exists until an entry is called, and calling it
// makes fresh ones. Most cases go through one wrapper that supplies the test source and a float
// destination; the stream, fast blur and blend cases have bodies of their own because their inputs
// differ. In a case the kernel must finish its work before the texture or frame is read back.
constexpr size_t source_width = 37;
constexpr size_t source_height = 23;

// The seed tells the inputs apart: 21 is the base picture of the cases, blend takes 22 for its
// overlay and 23 for its mask, and the benchmark frames take 3.
std::shared_ptr<TextureHolder> source_texture(uint32_t seed = 21, size_t width = source_width,
                                              size_t height = source_height) {
    const auto data = test_image(width, height, seed);
    return make_test_texture(width, height, 1, TextureDesc::rgba32float, data.data());
}

// No texels are passed, so whatever a case reads back has to come from the kernel that wrote it.
std::shared_ptr<TextureHolder> float_texture(size_t width, size_t height) {
    return make_test_texture(width, height, 1, TextureDesc::rgba32float, nullptr);
}

// The case of a kernel that runs from the test source into a float
// destination of width x height.
template <class Make>
CaseBody into(size_t width, size_t height, Make make) {
    // Captures by value, because the closure is stored in a static table and outlives the
    // arguments. The closure is const, so make must be callable as const.
    return [=] {
        auto destination = float_texture(width, height);
        // The kernel lives only for this statement; process() has to come before the read-back on
        // the next line.
        make(source_texture(), destination)->process();
        return floats_of(destination);
    };
}

CaseBody resample(int mode, size_t width, size_t height) {
    return into(width, height, [mode](const auto& s, const auto& d) {
        return std::make_shared<ResampleKernel>(probe_queue(), s, d, mode, true, "");
    });
}

// The options are copied into the closure: the table passes temporaries such as {}, which are gone
// by the time the case runs.
CaseBody transform(const TransformKernel::Options& options) {
    return into(source_width, source_height, [options](const auto& s, const auto& d) {
        return std::make_shared<TransformKernel>(probe_queue(), options, s, d, true, "");
    });
}

CaseBody resize(int filter, size_t width, size_t height) {
    return into(width, height, [filter](const auto& s, const auto& d) {
        return std::make_shared<ResizeKernel>(probe_queue(), s, d, filter, true, "");
    });
}

CaseBody gamma(const VRLN_GammaParameters& curve, int direction, size_t width, size_t height) {
    return into(width, height, [curve, direction](const auto& s, const auto& d) {
        return std::make_shared<GammaKernel>(probe_queue(), curve, direction, s, d, true, "");
    });
}

// A frame into a texture: the bytes of the frame, its width and its rows.
CaseBody stream_in(RgbaLayout layout, std::vector<uint8_t> bytes, size_t width, size_t height, size_t row_bytes) {
    // The frame is read with the given row pitch, which may exceed the pixels of a row: the bgr
    // case has 44 * 3 + 1 = 133 bytes a row, one of them padding. Its 12 rows take 1596 bytes,
    // less than the 33 * 4 * 17 = 2244 of the rgba8 case, so both can use the same bytes.
    return [=] {
        RgbaStreamToTexture in(probe_queue(), layout, bytes.data(), width, height, row_bytes, true, "");
        return floats_of(in.get_texture());
    };
}

template <class Value>
std::vector<uint8_t> bytes_of(const std::vector<Value>& values) {
    // Copies the object representation, so Value must be trivially copyable. The 64 x 48 ACES
    // image has 12288 floats and gives 49152 bytes, which is 48 rows of 64 * 16.
    std::vector<uint8_t> bytes(values.size() * sizeof(Value));
    std::memcpy(bytes.data(), values.data(), bytes.size());
    return bytes;
}

// A texture of `texels` into a frame of tight rows, read back as floats (a
// byte each for 8-bit layouts).
CaseBody stream_out(RgbaLayout layout, std::vector<float> texels, size_t width, size_t height) {
    return [=] {
        auto texture = make_test_texture(width, height, 1, TextureDesc::rgba32float, texels.data());
        const bool bytes = layout == RgbaLayout::rgba_8b;
        // Any layout other than rgba_8b is counted as four floats a pixel, so a three-byte layout
        // can't be passed here. A row of 64 pixels is 256 bytes in 8 bits, one of 32 ACES pixels
        // 512.
        const size_t row = width * (bytes ? 4 : 16);
        std::vector<uint8_t> frame(row * height);
        // There is no process() call: the frame is filled by constructing this temporary, so it
        // must already have its full size.
        RgbaStreamFromTexture(probe_queue(), layout, texture, frame.data(), row, true, "");
        // Each byte becomes its own float from 0 to 255, not scaled to 0 to 1, so differences in
        // this case count in byte steps.
        if (bytes) return std::vector<float>(frame.begin(), frame.end());
        std::vector<float> out(frame.size() / 4);
        std::memcpy(out.data(), frame.data(), frame.size());
        return out;
    };
}

// One radius per channel. In the reduced case 20 and 17.5 lie above 17 and are blurred at half
// resolution, 17 is the last at full resolution, and alpha with 0 is copied, so one image covers
// all three paths.
CaseBody gaussian(const std::array<float, 4>& radius, int edge_mode) {
    return into(source_width, source_height, [radius, edge_mode](const auto& s, const auto& d) {
        return std::make_shared<GaussianBlur>(probe_queue(), s, d, radius, ChannelsTransform{}, edge_mode, 0.001f, true,
                                              "");
    });
}

CaseBody fast(float radius, int mode) {
    return [=] {
        // Large enough for a radius of 70 (step 4) to keep a few texels.
        auto source = source_texture(21, 61, 45);
        auto destination = float_texture(61, 45);
        FastBlur(probe_queue(), source, destination, radius, mode, true, "").process();
        return floats_of(destination);
    };
}

// Morph can be any kernel with this constructor; the table uses it for dilation, erosion and the
// saturation average.
template <class Morph>
CaseBody morph(size_t size, size_t iterations) {
    return into(source_width, source_height, [size, iterations](const auto& s, const auto& d) {
        return std::make_shared<Morph>(probe_queue(), s, d, size, iterations, true, "");
    });
}

CaseBody edges() {
    return into(source_width, source_height, [](const auto& s, const auto& d) {
        return std::make_shared<EdgesDetector>(probe_queue(), EdgesDetector::Parameters{0.8f, 2.0f, 1.5f, 0.5f}, s, d,
                                               true, "");
    });
}

// The overlay of another size than the base; the mask 9 x 7.
CaseBody blend(int mode, int interpolation, bool masked) {
    return [=] {
        auto destination = float_texture(source_width, source_height);
        // An unmasked case passes a null mask, not a mask of ones.
        auto mask = masked ? source_texture(23, 9, 7) : nullptr;
        BlendKernel(probe_queue(), source_texture(), destination, source_texture(22, 17, 11), mask, 0.7f, mode,
                    interpolation, true, "")
            .process();
        return floats_of(destination);
    };
}

// A 1920 x 1080 frame of the pixel format, and a destination of it.
struct Frame {
    std::shared_ptr<TextureHolder> source;
    std::shared_ptr<TextureHolder> destination;
};
Frame frame(TextureDesc::PixelFormat format) {
    auto floats = source_texture(3, 1920, 1080);
    // Both textures start without data; only the source is filled below.
    Frame f{make_test_texture(1920, 1080, 1, format, nullptr), make_test_texture(1920, 1080, 1, format, nullptr)};
    // The float picture is passed through a kernel to convert it to the requested format, so half
    // and float workloads start from the same picture.
    PassKernel(probe_queue(), floats, f.source, true, "").process();
    return f;
}

template <class Make>
Workload workload(TextureDesc::PixelFormat format, Make make) {
    // Runs in two stages: the outer call makes the textures and the kernel, the returned function
    // only processes. Repeating the returned function therefore repeats none of the setup.
    return [=] {
        const Frame f = frame(format);
        std::shared_ptr<Kernel> kernel = make(f.source, f.destination);
        // The callable shares ownership of the kernel. The Frame ends with the setup, so its
        // textures live on only through what the kernel keeps of them.
        return std::function<void()>([kernel] { kernel->process(); });
    };
}

}  // namespace

const std::map<std::string, CaseBody>& case_bodies() {
    // Built on the first call and kept until the program ends, so the returned reference stays
    // valid. Names must be unique: a map built from a list drops a repeated key without an error.
    // The stream inputs are made here once and copied into their closures, unlike the textures.
    static const std::map<std::string, CaseBody> bodies = {
        {"resample_bilinear_equal", resample(VRLN_Bilinear, source_width, source_height)},
        {"resample_bilinear_scaled", resample(VRLN_Bilinear, 80, 50)},
        {"resample_bicubic_equal", resample(VRLN_Bicubic, source_width, source_height)},
        {"resample_bicubic_scaled", resample(VRLN_Bicubic, 80, 50)},
        {"resample_smooth_bicubic_scaled", resample(VRLN_Smooth_Bicubic, 80, 50)},
        {"resample_box_average_scaled", resample(VRLN_BoxAverage, 13, 9)},
        {"resample_bilinear_one_texel", resample(VRLN_Bilinear, 1, 7)},
        {"transform_identity", transform({})},
        {"transform_moved_and_scaled", transform({0.1f, -0.05f, 0.0f, 1.25f, 0.8f})},
        {"gaussian_blur_clamp", gaussian({3, 3, 3, 0}, VRLN_ADDRESS_CLAMP)},
        {"gaussian_blur_border", gaussian({3, 1, 5, 2}, VRLN_ADDRESS_BORDER)},
        {"gaussian_blur_mirror", gaussian({3, 3, 3, 3}, VRLN_ADDRESS_WRAP)},
        {"gaussian_blur_reduced", gaussian({20, 17.5f, 17, 0}, VRLN_ADDRESS_CLAMP)},
        {"fast_blur_full", fast(5, 0)},
        {"fast_blur_step_2", fast(30, 0)},
        {"fast_blur_quadratic_step_4", fast(70, 1)},
        {"dilate", morph<DilateKernel>(2, 2)},
        {"erode", morph<ErodeKernel>(1, 1)},
        {"saturation_average", morph<SaturationAverage>(2, 1)},
        {"edges", edges()},
        {"blend_normal", blend(VRLN_Normal, VRLN_Bilinear, false)},
        {"blend_luminosity", blend(VRLN_Luminosity, VRLN_Bilinear, false)},
        {"blend_color", blend(VRLN_Color, VRLN_Bilinear, false)},
        {"blend_mix", blend(VRLN_Mix, VRLN_Bilinear, false)},
        {"blend_overlay", blend(VRLN_Overlay, VRLN_Bilinear, false)},
        {"blend_min", blend(VRLN_Min, VRLN_Bilinear, false)},
        {"blend_max", blend(VRLN_Max, VRLN_Bilinear, false)},
        {"blend_add", blend(VRLN_Add, VRLN_Bilinear, false)},
        {"blend_subtract", blend(VRLN_Subtract, VRLN_Bilinear, false)},
        {"blend_masked_bicubic", blend(VRLN_Normal, VRLN_Bicubic, true)},
        {"blend_masked_box_average", blend(VRLN_Overlay, VRLN_BoxAverage, true)},
        {"resize_gauss_equal", resize(ResizeKernel::gauss, source_width, source_height)},
        {"resize_gauss_reduced", resize(ResizeKernel::gauss, 13, 9)},
        {"resize_lanczos_enlarged", resize(ResizeKernel::lanczos, 80, 50)},
        {"resize_lanczos_reduced", resize(ResizeKernel::lanczos, 5, 3)},
        {"gamma_srgb_forward", gamma(srgb_curve, VRLN_Forward, source_width, source_height)},
        {"gamma_rec709_inverse_scaled", gamma(rec709_curve, VRLN_Inverse, 80, 50)},
        {"rgba_stream_rgba8_in", stream_in(RgbaLayout::rgba_8b, rgba8_bytes(), 33, 17, 33 * 4)},
        {"rgba_stream_bgr8_in", stream_in(RgbaLayout::bgr_8b, rgba8_bytes(), 44, 12, 44 * 3 + 1)},
        {"rgba_stream_aces_in", stream_in(RgbaLayout::aces_ap0, bytes_of(aces_image()), 64, 48, 64 * 16)},
        {"rgba_stream_rgba8_out", stream_out(RgbaLayout::rgba_8b, image_with_specials(), 64, 48)},
        {"rgba_stream_aces_out", stream_out(RgbaLayout::aces_ap0, acescct_image(), 32, 24)},
    };
    return bodies;
}

const std::map<std::string, Workload>& workloads() {
    const auto copy = [](const auto& s, const auto& d) {
        return std::make_shared<PassKernel>(probe_queue(), s, d, true, "");
    };
    // Hides the case helper of the same name. A single radius applies to red, green and blue and
    // leaves alpha at 0; 10 stays below the limit of 17, so the blur runs at full resolution.
    const auto gaussian = [](const auto& s, const auto& d) {
        return std::make_shared<GaussianBlur>(probe_queue(), s, d, 10.0f, ChannelsTransform{}, VRLN_ADDRESS_CLAMP,
                                              0.001f, true, "");
    };
    const auto fast = [](const auto& s, const auto& d) {
        return std::make_shared<FastBlur>(probe_queue(), s, d, 24.0f, true, "");
    };
    // Each blur appears in float and in half, so the cost of the pixel format can be compared with
    // all else equal.
    static const std::map<std::string, Workload> all = {
        {"pass_copy_half_1920x1080", workload(TextureDesc::rgba16float, copy)},
        {"gaussian_blur_10_float_1920x1080", workload(TextureDesc::rgba32float, gaussian)},
        {"gaussian_blur_10_half_1920x1080", workload(TextureDesc::rgba16float, gaussian)},
        {"fast_blur_24_float_1920x1080", workload(TextureDesc::rgba32float, fast)},
        {"fast_blur_24_half_1920x1080", workload(TextureDesc::rgba16float, fast)},
    };
    return all;
}

}  // namespace vorlance::cross_backend
