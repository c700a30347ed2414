// The cases and benchmark workloads of the GPU library's own kernels, for
// its cross-backend test (the table in CrossBackendCases.h, the references in
// CrossBackendReferences.cpp).
#include <array>
#include <cmath>
#include <cstdint>
#include <map>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

#include "CrossBackendInputs.h"
#include "ProbeCases.h"
#include "vorlance/gpu/Channels.h"
#include "vorlance/gpu/Command.h"
#include "vorlance/gpu/Texture.h"
#include "vorlance/gpu/clut/CLut.h"
#include "vorlance/gpu/clut/CLutTransform.h"

namespace vorlance::cross_backend {

namespace {

// The floats of one channel buffer. Channel buffers are device-only, and the
// OpenCL build refuses to read them from the host, so the buffer goes through
// the device: joined without a transform into a texture of the channel's own
// size, each of its values lands unchanged in component c of one texel.
std::vector<float> channel_floats(const std::shared_ptr<ChannelsHolder>& channels, unsigned c) {
    const size_t width = channels->get_width(c);
    const size_t height = channels->get_height(c);
    // The size is that of channel c, 16 x 12 for a halved one. The other channels may have other
    // sizes, and what the join makes of them here is ignored.
    auto target = make_test_texture(width, height, 1, TextureDesc::rgba32float, nullptr);
    ChannelsTransform as_is;
    // With the output transform off, the values come back as the split stored them, still in their
    // transformed form, which is also what the host's split_channel returns.
    as_is.output_enabled = false;
    std::make_shared<ChannelsOutput>(probe_queue(), target, channels, as_is, true, "")->process();
    const auto texels = floats_of(target);
    std::vector<float> values(width * height);
    // For channel 1 of width 16, the value at (1, 1) has i = 17 and is read from float 17 * 4 + 1
    // = 69.
    for (size_t i = 0; i < values.size(); ++i) values[i] = texels[i * 4 + c];
    return values;
}

std::vector<float> pass(const std::shared_ptr<TextureHolder>& source, const std::shared_ptr<TextureHolder>& target) {
    // The target's size decides what the kernel does: equal sizes give a copy, different ones a
    // resampling. The result is read as floats, so the target must be a float texture.
    auto kernel = std::make_shared<PassKernel>(probe_queue(), source, target, true, "");
    kernel->process();
    return floats_of(target);
}

}  // namespace

const std::map<std::string, CaseBody>& case_bodies() {
    // The map holds functions, so no GPU work happens until a case is run, and each run makes its
    // textures and kernels anew. A failure is thrown and reaches the test as the message
    // vrln_probe_run writes.
    static const std::map<std::string, CaseBody> bodies = {
        {"pass_copy_with_specials",
         [] {
             auto data = image_with_specials();
             auto src = make_test_texture(64, 48, 1, TextureDesc::rgba32float, data.data());
             // The reference is the input itself with tolerance 0, so even the denormal 1e-40 has
             // to survive the copy; flushed to zero, it would count as a difference.
             return pass(src, make_test_texture(64, 48, 1, TextureDesc::rgba32float, nullptr));
         }},
        {"pass_copy_rgba8",
         [] {
             const auto bytes = rgba8_bytes();
             auto src = make_test_texture(33, 17, 1, TextureDesc::rgba8uint, bytes.data());
             auto dst = make_test_texture(33, 17, 1, TextureDesc::rgba8uint, nullptr);
             // The shared pass helper reads floats, so this case runs the kernel itself and reads
             // the 33 * 17 * 4 = 2244 bytes directly.
             std::make_shared<PassKernel>(probe_queue(), src, dst, true, "")->process();
             std::vector<uint8_t> out(dst->get_length());
             if (Error e = dst->get_bytes(out.data(), out.size())) throw std::runtime_error(e.message());
             // Each byte is widened to a float of the same value, 0 to 255, because a probe
             // returns floats only.
             return std::vector<float>(out.begin(), out.end());
         }},
        {"pass_bilinear_resize",
         [] {
             // Size and seed must equal those of the host reference, or the two sides would start
             // from different images; this holds for every test_image case here.
             auto data = test_image(37, 23, 2);
             auto src = make_test_texture(37, 23, 1, TextureDesc::rgba32float, data.data());
             return pass(src, make_test_texture(80, 50, 1, TextureDesc::rgba32float, nullptr));
         }},
        {"texture_crop",
         [] {
             auto data = test_image(40, 30, 4);
             auto src = make_test_texture(40, 30, 1, TextureDesc::rgba32float, data.data());
             // The margins are left, right, top, bottom as fractions of the size: 4 and 10 columns
             // and 6 and 3 rows go, leaving 26 x 21 texels.
             return floats_of(TextureHolder::Crop(src, 0.1f, 0.25f, 0.2f, 0.1f));
         }},
        {"texture_flip_both",
         [] {
             auto data = test_image(21, 13, 5);
             auto src = make_test_texture(21, 13, 1, TextureDesc::rgba32float, data.data());
             // Both flags in one call mirror the columns and the rows, so the first texel of the
             // result is the last of the source.
             return floats_of(TextureHolder::Flip(src, FlipMode::horizontal | FlipMode::vertical));
         }},
        {"texture_rotate_left",
         [] {
             auto data = test_image(21, 13, 6);
             auto src = make_test_texture(21, 13, 1, TextureDesc::rgba32float, data.data());
             // The result is 13 x 21, width and height swapped; here the right column of the
             // source becomes the top row.
             return floats_of(TextureHolder::Rotate90(src, Rotate90Mode::left));
         }},
        {"texture_rotate_right",
         [] {
             auto data = test_image(21, 13, 7);
             auto src = make_test_texture(21, 13, 1, TextureDesc::rgba32float, data.data());
             // Here the left column of the source becomes the top row, read from the bottom up.
             return floats_of(TextureHolder::Rotate90(src, Rotate90Mode::right));
         }},
        {"channels_split_and_join",
         [] {
             const void* q = probe_queue();
             auto data = positive_image();
             auto src = make_test_texture(32, 24, 1, TextureDesc::rgba32float, data.data());
             ChannelsTransform transform;
             transform.type = VRLN_log_linear;
             // The split applies the inverse direction and the join below the forward one, so the
             // channels return to about their original values, apart from what the halved buffer
             // loses.
             transform.direction = VRLN_Inverse;
             transform.slope = math::float4{0.5f, 0.5f, 1.0f, 1.0f};
             transform.offset = math::float4{1.0f, 2.0f, 0.0f, 0.0f};
             // Channels 2 and 3 pass through untransformed, so their slope and offset have no
             // effect on the result.
             transform.enabled = math::bool4{true, true, false, false};
             std::array<ChannelsDesc::Scale, 4> scale{};
             // Channel 1 gets a 16 x 12 buffer while the others stay at 32 x 24, so the join has
             // to interpolate this one channel.
             scale[1] = ChannelsDesc::Scale{0.5f, 0.5f};
             auto split = std::make_shared<ChannelsInput>(q, src, transform, scale,
                                                          std::array<bool, 4>{true, true, true, true}, true, "");
             split->process();
             std::vector<float> result;
             for (unsigned c = 0; c < 4; ++c) {
                 // The stored buffers are part of the result, so an error in the split shows up
                 // even if the join would cancel it. channel_floats joins with its own transform
                 // and leaves this one alone.
                 const auto values = channel_floats(split->get_channels(), c);
                 result.insert(result.end(), values.begin(), values.end());
             }
             auto joined = make_test_texture(32, 24, 1, TextureDesc::rgba32float, nullptr);
             // Changed only after the split has run; slope, offset and flags stay the same, as the
             // join must undo that very transform.
             transform.direction = VRLN_Forward;
             std::make_shared<ChannelsOutput>(q, joined, split->get_channels(), transform, true, "")->process();
             const auto back = floats_of(joined);
             // The order, four planes and then the joined image, has to match the host reference,
             // because floats are compared by position.
             result.insert(result.end(), back.begin(), back.end());
             return result;
         }},
        {"lut_identity_1d_64", [] { return floats_of(CLut1DIdentity(probe_queue(), 64, true, "").get_texture()); }},
        {"lut_identity_2d_16",
         [] { return floats_of(CLut2DIdentity(probe_queue(), size_t(16), true, "").get_texture()); }},
        {"lut_identity_3d_17",
         [] { return floats_of(CLut3DIdentity(probe_queue(), size_t(17), true, "").get_texture()); }},
        {"lut_identity_hald_16", [] { return floats_of(CLutHaldIdentity(probe_queue(), 16, true).get_texture()); }},
        {"lut_hald_16_to_3d_9",
         [] {
             CLutHaldIdentity hald(probe_queue(), 16, true);
             // The temporary transform lives until the end of the full expression, so its texture
             // is read while it still exists. The result has 9 * 9 * 9 * 4 = 2916 floats.
             return floats_of(CLutTransform(probe_queue(), hald, CLut::lut_3d, 9, {}, 2, true, "").get_texture());
         }},
        {"lut_3d_17_to_3d_33",
         [] {
             CLut3DIdentity cube(probe_queue(), size_t(17), true, "");
             return floats_of(CLutTransform(probe_queue(), cube, CLut::lut_3d, 33, {}, 2, true, "").get_texture());
         }},
        {"lut_3d_17_to_2d_16",
         [] {
             CLut3DIdentity cube(probe_queue(), size_t(17), true, "");
             // A 2D table of 16 is a 64 x 64 texture, the layout identity_2d builds on the host.
             return floats_of(CLutTransform(probe_queue(), cube, CLut::lut_2d, 16, {}, 2, true, "").get_texture());
         }},
        {"lut_2d_16_to_3d_17",
         [] {
             CLut2DIdentity square(probe_queue(), size_t(16), true, "");
             return floats_of(CLutTransform(probe_queue(), square, CLut::lut_3d, 17, {}, 2, true, "").get_texture());
         }},
        {"lut_2d_16_to_1d_32",
         [] {
             CLut2DIdentity square(probe_queue(), size_t(16), true, "");
             // The 32 entries come out as 128 floats, each entry being the source's colour at a
             // grey level of x/31.
             return floats_of(CLutTransform(probe_queue(), square, CLut::lut_1d, 32, {}, 2, true, "").get_texture());
         }},
        {"lut_3d_17_to_1d_32",
         [] {
             CLut3DIdentity cube(probe_queue(), size_t(17), true, "");
             return floats_of(CLutTransform(probe_queue(), cube, CLut::lut_1d, 32, {}, 2, true, "").get_texture());
         }},
        {"lut_1d_64_to_3d_9",
         [] {
             CLut1DIdentity line(probe_queue(), 64, true, "");
             // Each of the 729 target nodes is looked up in a single line of 64 entries.
             return floats_of(CLutTransform(probe_queue(), line, CLut::lut_3d, 9, {}, 2, true, "").get_texture());
         }},
        {"lut_copy_3d_17",
         [] {
             CLut3DIdentity cube(probe_queue(), size_t(17), true, "");
             // The copy function hands back the floats itself, so no texture is read here. They
             // must equal the source identity, 17^3 * 4 = 19652 floats.
             return CLut3DCopyFunction(probe_queue(), cube.get_texture(), 17, true, "").get_data();
         }},
    };
    return bodies;
}

const std::map<std::string, Workload>& workloads() {
    // vrln_probe_bench_setup tries its generic workload first, so an entry named
    // pass_copy_1920x1080 here would not be reached.
    static const std::map<std::string, Workload> all = {
        {"lut_3d_65_to_3d_33",
         [] {
             const void* q = probe_queue();
             // The source table is made once, during setup, and stays out of the timed part. The
             // returned function shares its ownership, which keeps it alive until teardown deletes
             // the state.
             auto source = std::make_shared<CLut3DIdentity>(q, size_t(65), true, "");
             return std::function<void()>(
                 [q, source] { CLutTransform(q, *source, CLut::lut_3d, 33, {}, 2, true, ""); });
         }},
    };
    return all;
}

}  // namespace vorlance::cross_backend
