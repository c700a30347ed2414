#pragma once
// The test chart the end-to-end runs of the film pipeline use: ramps, a grid
// of colour patches and a strip of skin-like tones, drawn by us at any size,
// and the PNG reading and writing around it (16 bits a channel).
//
// Layout, top to bottom: a neutral ramp from black to white, then red, green
// and blue ramps (a quarter of the height together); a 6 x 4 grid of patches
// (natural colours, the primaries and secondaries, a grey scale) on a dark
// grey ground (half the height); a strip of eight skin-like tones from light
// to deep over a soft vertical shade (the last quarter).

#include <array>
#include <string>
#include <vector>

namespace vorlance::tools {

// Display-encoded RGBA floats in 0..1, rows top to bottom, alpha 1.
struct Image {
    int width = 0;
    int height = 0;
    std::vector<float> rgba;
};

// The chart at width x height (each at least 16); throws std::invalid_argument
// for smaller sizes.
Image make_test_chart(int width, int height);

// The 24 patch colours of the grid, row by row, display-encoded RGB.
const std::vector<std::array<float, 3>>& chart_patch_colours();

// Writes a 16-bit RGB PNG (alpha dropped) through a temporary file in the
// same folder, renamed into place; throws std::runtime_error on failure,
// leaving no partial file.
void write_png16(const std::string& path, const Image& image);

// Reads an 8- or 16-bit PNG (grey, RGB or RGBA) into RGBA floats; throws
// std::runtime_error when the file cannot be read or decoded.
Image read_png(const std::string& path);

}  // namespace vorlance::tools
