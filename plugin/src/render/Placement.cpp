/*
 * Works out where an input window and an output window overlap, and puts a result laid out like
 * the input into the output at that place. overlap_of computes the shared rectangle in both
 * windows' coordinates; copy_overlap uses it for pixels in memory and place_result for GPU
 * textures. Both leave the output untouched outside the rectangle, and entirely when it is empty.
 */
#include "vorlance/plugin/Placement.h"

#include <algorithm>
#include <cstring>

#include "vorlance/gpu/Command.h"
#include "vorlance/gpu/CommandEncoder.h"
#include "vorlance/gpu/Texture.h"

namespace vorlance::plugin {

Overlap overlap_of(const PF_EffectWorld& input, const PF_EffectWorld& output) {
    // The input's top-left pixel in output pixels.
    const int64_t dx = int64_t(input.origin_x) - output.origin_x;
    const int64_t dy = int64_t(input.origin_y) - output.origin_y;
    Overlap o;
    o.output_left = std::max<int64_t>(0, dx);
    o.output_top = std::max<int64_t>(0, dy);
    // Input origin 5 and width 100 against output origin 15 and width 80 give dx = -10,
    // output_left 0, width min(80, 90) = 80 and input_left 10. Windows that do not meet give a
    // zero or negative size.
    o.width = std::min<int64_t>(output.width, dx + input.width) - o.output_left;
    o.height = std::min<int64_t>(output.height, dy + input.height) - o.output_top;
    o.input_left = o.output_left - dx;
    o.input_top = o.output_top - dy;
    o.same_window = dx == 0 && dy == 0 && input.width == output.width && input.height == output.height;
    return o;
}

void copy_overlap(const uint8_t* result, int64_t result_row_bytes, uint8_t* output, int64_t output_row_bytes,
                  const Overlap& overlap, uint32_t pixel_bytes) {
    // Must come first: a negative width would turn into a huge size_t in span.
    if (overlap.empty()) return;
    const size_t span = size_t(overlap.width) * pixel_bytes;
    for (int64_t y = 0; y < overlap.height; ++y) {
        const uint8_t* from =
            result + (overlap.input_top + y) * result_row_bytes + overlap.input_left * int64_t(pixel_bytes);
        uint8_t* to = output + (overlap.output_top + y) * output_row_bytes + overlap.output_left * int64_t(pixel_bytes);
        // memmove, so source and destination rows may share memory.
        std::memmove(to, from, span);
    }
}

namespace {

// "kernel_crop" over the whole canvas: canvas texel g takes the result's
// texel g + origin, and keeps its own where that lies outside the result.
class PlaceKernel final : public Kernel {
public:
    PlaceKernel(const void* command_queue, const std::shared_ptr<TextureHolder>& result,
                const std::shared_ptr<TextureHolder>& canvas, int32_t origin_left, int32_t origin_top)
        : Kernel(command_queue, "kernel_crop", result, canvas, false, std::string()),
          origin_left_(origin_left),
          origin_top_(origin_top) {}

    void setup(CommandEncoder& encoder) override {
        encoder.set(origin_left_, 2);
        encoder.set(origin_top_, 3);
    }

private:
    int32_t origin_left_;
    int32_t origin_top_;
};

}  // namespace

void place_result(const void* command_queue, const std::shared_ptr<TextureHolder>& result,
                  const std::shared_ptr<TextureHolder>& canvas, const Overlap& overlap) {
    if (overlap.empty()) return;
    // The origin is the input position minus the output position. With the input 20 pixels to the
    // right it is 0 - 20 = -20: canvas texel 20 takes result texel 0, and texel 5 maps to -15 and
    // keeps its own value.
    PlaceKernel(command_queue, result, canvas, int32_t(overlap.input_left - overlap.output_left),
                int32_t(overlap.input_top - overlap.output_top))
        .process();
}

}  // namespace vorlance::plugin
