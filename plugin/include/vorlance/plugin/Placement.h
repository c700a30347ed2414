#pragma once
// Where the smart render's input lands in its output.
//
// The smart render's worlds are windows on the layer's plane: each has an
// origin (the layer coordinates of its top-left pixel) and a size, and the
// host may hand an output of another rectangle than the input's, such as
// the pre-render's folded result rectangle, which can be larger than the
// input's, or a part of the layer only. The look renders the input whole, so
// a pixel looks the same whatever window the host asks for; the output then
// takes the part of the result that its window covers, and its pixels
// outside the input's window stay as the host gave them.
//
// For example an input 16 x 10 at (4, 3) and an output 20 x 12 at (0, 0):
// output pixels (4..19, 3..11) take the result's (0..15, 0..8); the output's
// first four columns and first three rows keep the host's pixels.

#include <cstdint>
#include <memory>

#include "video_host/host_interface.h"

namespace vorlance {
class TextureHolder;
}

namespace vorlance::plugin {

struct Overlap {
    // The covered rectangle in output pixels, and its first pixel in input
    // pixels.
    int64_t output_left = 0;
    int64_t output_top = 0;
    int64_t input_left = 0;
    int64_t input_top = 0;
    int64_t width = 0;
    int64_t height = 0;
    // Both windows are the same rectangle: the result is the output whole.
    bool same_window = false;

    bool empty() const { return width <= 0 || height <= 0; }
};

Overlap overlap_of(const PF_EffectWorld& input, const PF_EffectWorld& output);

// Copies the covered rows of a result laid out like the input (rows of
// `result_row_bytes`) into the output's rows; `pixel_bytes` per pixel. Only
// the covered pixels of the output are written.
void copy_overlap(const uint8_t* result, int64_t result_row_bytes, uint8_t* output, int64_t output_row_bytes,
                  const Overlap& overlap, uint32_t pixel_bytes);

// Writes the covered part of `result` (an input-sized texture) into
// `canvas` (an output-sized texture holding the output as the host gave it)
// on the queue; the canvas's other texels stay as they were.
void place_result(const void* command_queue, const std::shared_ptr<TextureHolder>& result,
                  const std::shared_ptr<TextureHolder>& canvas, const Overlap& overlap);

}  // namespace vorlance::plugin
