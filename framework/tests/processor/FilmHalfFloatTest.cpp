// The single-pass film stages on half-float textures, the working precision of
// the film chain: with identity settings each gives its input back within the
// rounding of a half float.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <cstring>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "FilmStageTest.h"
#include "vorlance/processor/ColorHeadKernel.h"
#include "vorlance/processor/FilmCompression.h"
#include "vorlance/processor/FilmExpandKernel.h"
#include "vorlance/processor/FilmSaturationKernel.h"
#include "vorlance/processor/OutputBlendKernel.h"
#include "vorlance/processor/SourceBoost.h"
#include "vorlance/processor/StreamTransform.h"
#include "vorlance/processor/VignetteKernel.h"

namespace vorlance::processor {
namespace {

using Texture = std::shared_ptr<TextureHolder>;

// Reads the texture back as raw 16-bit words, four per texel, and widens each to a float so that
// images can be compared as numbers. A failed readback is recorded as a test failure but does not
// end the function.
std::vector<float> halves_of(const Texture& t) {
    // Counts words, not texels: the 24 x 16 frame below needs 24 * 16 * 4 = 1536 of them, which
    // the readback is told as 3072 bytes.
    std::vector<uint16_t> bits(t->get_width() * t->get_height() * 4);
    EXPECT_FALSE(t->get_bytes(bits.data(), bits.size() * sizeof(uint16_t)));
    std::vector<float> out;
    for (uint16_t b : bits) out.push_back(reference::half_to_float(b));
    return out;
}

// No pixels are given, so a pass has to write the texture before its contents mean anything.
Texture half_texture(int width, int height) {
    return film_test::texture(width, height, nullptr, TextureDesc::rgba16float);
}

TEST(FilmStagesOnHalfFloats, IdentitySettingsGiveTheInputBack) {
    // Opaque colours inside 0 .. 1, copied into a half-float frame.
    const int w = 24, h = 16;
    const auto image = reference::HostImage::make(w, h, 107);
    std::vector<float> rgba = image.rgba;
    for (size_t i = 3; i < rgba.size(); i += 4) rgba[i] = 1.0f;
    auto source = half_texture(w, h);
    // The rounding to half floats happens in this copy, before a stage runs.
    PassKernel(test::queue(), film_test::texture(w, h, &rgba), source, true, "").process();
    // The expected values are read from the half-float source rather than taken from `rgba`, so
    // the copy's own rounding is not counted against the stages.
    const auto input = halves_of(source);

    // Only film compression and the vignette are neutralised by hand. The other stages that read
    // this state rely on its defaults being neutral, so a changed default can fail this test.
    State none;
    none.film_compression.impact.value = 0;
    none.vignette_options.opacity.value = 0;
    using Make = std::function<std::shared_ptr<Kernel>(const Texture&, const Texture&)>;
    // The constructors differ in their settings, so each is wrapped in a function of source and
    // destination that one loop can call. The lambdas hold `none` by reference and must not
    // outlive it.
    const std::vector<std::pair<std::string, Make>> stages = {
        {"stream transform",
         [](auto s, auto d) {
             return std::make_shared<StreamTransform>(test::queue(), s, d, states::StreamSpace{}, VRLN_Inverse, 1.0f,
                                                      true, "");
         }},
        {"source boost",
         [&](auto s, auto d) { return std::make_shared<SourceBoost>(test::queue(), none.input, s, d, true, ""); }},
        {"film compression",
         [&](auto s, auto d) {
             return std::make_shared<FilmCompression>(test::queue(), none.film_compression, s, d, true, "");
         }},
        {"vignette",
         [&](auto s, auto d) {
             return std::make_shared<VignetteKernel>(test::queue(), none.vignette_options, s, d, true, "");
         }},
        {"film expand",
         [&](auto s, auto d) {
             return std::make_shared<FilmExpandKernel>(test::queue(), none.expand, s, d, true, "");
         }},
        {"colour head",
         [&](auto s, auto d) {
             return std::make_shared<ColorHeadKernel>(test::queue(), none.print_options, s, d, true, "");
         }},
        {"film saturation",
         [&](auto s, auto d) {
             return std::make_shared<FilmSaturationKernel>(test::queue(), none.print_options, s, d, true, "");
         }},
        {"output blend",
         [&](auto s, auto d) {
             // The same texture serves as both inputs, so any weighted average of the two is the
             // input again.
             return std::make_shared<OutputBlendKernel>(test::queue(), none.output, s, s, d, true, "");
         }},
    };
    for (const auto& [name, make] : stages) {
        // Each stage reads the shared source and writes a new texture, so errors do not add up
        // along the list and no stage can pass on an earlier one's result.
        auto destination = half_texture(w, h);
        make(source, destination)->process();
        const auto out = halves_of(destination);
        // Half a unit in the last place of a half float near 1 is 2^-11; the
        // colour head's zero tone moves colours by a few tenths of a percent.
        const float tolerance = name == "colour head" ? 0.005f : 1.0f / 1024;
        // Alpha is compared too. An input of 0.5 may come back as 0.499 to 0.501, or 0.495 to
        // 0.505 from the colour head. The first float outside ends the test, leaving later stages
        // unrun.
        for (size_t i = 0; i < out.size(); ++i) ASSERT_NEAR(out[i], input[i], tolerance) << name << " float " << i;
    }
}

}  // namespace
}  // namespace vorlance::processor
