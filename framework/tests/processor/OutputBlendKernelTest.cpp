// The output blend pass on the backend this test program is linked with,
// against its host reference.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "FilmReference.h"
#include "FilmStageTest.h"
#include "vorlance/processor/OutputBlendKernel.h"

namespace vorlance::processor {
namespace {

using film_test::texture;

states::Output state_of(float opacity) {
    State state;
    state.output.opacity.value = opacity;
    return state.output;
}

TEST(OutputBlendKernel, MixesTheProcessedWithTheUnprocessedFrame) {
    const auto processed = film_test::wide_image(37, 23, 23);
    // The unprocessed frame, once of the output's size and once smaller
    // (resampled bilinearly to the output's size).
    for (const auto& [w, h] : {std::pair{37, 23}, std::pair{20, 11}}) {
        const auto unprocessed = film_test::wide_image(w, h, 29);
        for (const float opacity : {0.0f, 35.0f, 100.0f}) {
            auto destination = texture(37, 23);
            OutputBlendKernel kernel(test::queue(), state_of(opacity), texture(w, h, &unprocessed.rgba),
                                     texture(37, 23, &processed.rgba), destination, true, "");
            kernel.process();
            const auto expected = film_reference::output_blend(processed, unprocessed, 37, 23, opacity / 100);
            // A resampled read may differ from the host's by 1e-5 (the pass
            // kernel's bound).
            film_test::expect_image_near(film_test::floats_of(destination), expected, w == 37 ? 2e-6f : 1.5e-5f,
                                         "opacity " + std::to_string(opacity) + " at " + std::to_string(w));
        }
    }
}

TEST(OutputBlendKernel, TheUnprocessedFrameCanBeReplacedApartFromThePassSource) {
    const auto processed = film_test::wide_image(6, 4, 1);
    const auto first = film_test::wide_image(6, 4, 2);
    const auto second = film_test::wide_image(6, 4, 3);
    auto source = texture(6, 4, &processed.rgba);
    auto destination = texture(6, 4);
    OutputBlendKernel kernel(test::queue(), state_of(100), texture(6, 4, &first.rgba), source, destination, true, "");
    EXPECT_EQ(kernel.get_name(), "kernel_vorlance_output_blend");
    kernel.set_blend_source(texture(6, 4, &second.rgba));
    kernel.update(state_of(0));
    kernel.process();
    EXPECT_EQ(kernel.get_source(), source);
    // Opacity 0: the unprocessed frame now handed in, alpha and all.
    film_test::expect_image_near(film_test::floats_of(destination), second.rgba, 0.0f);

    // Without an unprocessed frame the processed one passes through.
    OutputBlendKernel alone(test::queue(), state_of(40), nullptr, source, destination, true, "");
    alone.process();
    film_test::expect_image_near(film_test::floats_of(destination), processed.rgba, 1e-6f);
}

}  // namespace
}  // namespace vorlance::processor
