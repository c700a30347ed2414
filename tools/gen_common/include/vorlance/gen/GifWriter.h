#pragma once
// A small GIF89a encoder for the build-time pictures (no toolkit or image
// library of ours writes GIF). It writes what an animated indicator needs: one
// global colour table of up to 256 entries, an optional transparent index,
// frames that each cover the whole picture with their own delay, LZW data with
// variable code sizes (the table is cleared when it is full), and the looping
// extension for pictures of more than one frame.

#include <array>
#include <cstdint>
#include <optional>
#include <vector>

namespace vorlance::gen {

struct GifFrame {
    std::vector<std::uint8_t> indices;  // width * height colour-table indices, row by row
    std::uint16_t delay_cs = 10;        // shown for this many hundredths of a second
};

struct GifOptions {
    std::vector<std::array<std::uint8_t, 3>> palette;  // 1 to 256 RGB entries
    std::optional<std::uint8_t> transparent_index;
    std::uint16_t loop_count = 0;  // 0 repeats forever
};

// The complete file. Throws std::invalid_argument for a zero size, no frames,
// an empty or oversized palette, a frame of the wrong size, or an index
// outside the palette.
std::vector<std::uint8_t> encode_gif(std::uint16_t width, std::uint16_t height, const std::vector<GifFrame>& frames,
                                     const GifOptions& options);

}  // namespace vorlance::gen
