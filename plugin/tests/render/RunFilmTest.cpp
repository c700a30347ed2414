// The film processors the renders hold between frames, on the backend this
// program is linked with: a frame run through a held processor is the frame
// a processor made for its look gives, also when the look before it was
// made with another grain canvas, which the grain passes take only when
// they are made.
#include <gtest/gtest.h>

#include <memory>
#include <vector>

#include "GpuTest.h"
#include "TextureSupport.h"
#include "vorlance/plugin/Render.h"
#include "vorlance/processor/RandomEngine.h"

namespace vorlance::plugin {
namespace {

using test::floats_of;
using test::texture;

constexpr int width = 64;
constexpr int height = 36;

// A picture with every channel varying.
std::vector<float> picture() {
    std::vector<float> texels;
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x)
            texels.insert(texels.end(), {0.1f + 0.8f * x / width, 0.9f - 0.7f * y / height, 0.3f, 1.0f});
    return texels;
}

// The frame of `state` through run_film, with the grain's timer drawn from
// one seed (the default look's only tool that changes from frame to frame).
std::vector<float> frame(const State& state) {
    const std::vector<float> texels = picture();
    auto destination = texture(width, height);
    processor::grain_random_engine().seed(7u);
    run_film(test::queue(), state, texture(width, height, &texels), destination);
    return floats_of(destination);
}

State with_canvas(float canvas_width, float canvas_height) {
    State state;
    state.grain_options.canvas_size = {canvas_width, canvas_height};
    return state;
}

TEST(RunFilm, ALookAfterOneWithAnotherGrainCanvasGetsAFreshProcessorsFrame) {
    struct Case {
        const char* name;
        State before;
        State look;
    };
    const Case cases[] = {
        // 8 canvas texels a frame texel, where the default canvas has 86:
        // the grain texture is smaller and the softening wider.
        {"another canvas after the default", State{}, with_canvas(512.f, 288.f)},
        {"the default after another canvas", with_canvas(512.f, 288.f), State{}},
        {"another height only", with_canvas(512.f, 288.f), with_canvas(512.f, 576.f)},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        release_film_processors(nullptr);
        frame(c.before);
        const std::vector<float> after = frame(c.look);
        // No processor held: the next one is made for the look.
        release_film_processors(nullptr);
        const std::vector<float> fresh = frame(c.look);
        ASSERT_EQ(after.size(), fresh.size());
        size_t differing = 0;
        for (size_t i = 0; i < after.size(); ++i) differing += after[i] != fresh[i] ? 1 : 0;
        EXPECT_EQ(differing, 0u);
        // The grain of each look is its own: the canvas shows in the frame.
        EXPECT_NE(frame(c.before), fresh);
    }
    release_film_processors(nullptr);
}

}  // namespace
}  // namespace vorlance::plugin
