#pragma once
// A small PNG encoder for the data generators. It writes exactly what the
// compiled-in tables need: 8-bit RGB or RGBA, no interlacing, the whole image
// data in one IDAT chunk, optionally a pHYs and tEXt chunks. Rows are filtered
// and deflated as they arrive, so a 8400 x 2808 RGBA frame never needs a full
// filtered copy in memory.

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

namespace vorlance::gen {

enum class PngFilter {
    Up,        // every row filtered against the row above: cheap, and ideal for
               // large flat pictures whose rows repeat (gate frames)
    Adaptive,  // per row the filter with the smallest sum of absolute values
};

struct PngOptions {
    int level = 1;     // zlib level; 1 is fast and enough here
    int strategy = 0;  // zlib strategy (Z_DEFAULT_STRATEGY = 0, Z_RLE = 3)
    PngFilter filter = PngFilter::Adaptive;
    bool physical_size = false;                             // add a pHYs chunk of 2835 px/m (72 dpi)
    std::vector<std::pair<std::string, std::string>> text;  // tEXt chunks
};

class PngWriter {
public:
    // channels is 3 (colour type 2) or 4 (colour type 6). Throws
    // std::invalid_argument for other values or a zero size.
    PngWriter(std::uint32_t width, std::uint32_t height, std::uint32_t channels, PngOptions options = {});
    ~PngWriter();
    PngWriter(const PngWriter&) = delete;
    PngWriter& operator=(const PngWriter&) = delete;

    // One row of width * channels bytes; exactly `height` calls before finish.
    void write_row(const std::uint8_t* row);
    // The complete PNG file. Throws std::logic_error when rows are missing.
    std::vector<std::uint8_t> finish();

private:
    void deflate_bytes(const std::uint8_t* data, std::size_t size, int flush);

    std::uint32_t width_, height_, channels_;
    PngOptions options_;
    std::size_t stride_;
    std::uint32_t rows_written_ = 0;
    std::vector<std::uint8_t> previous_, filtered_, candidate_;
    std::vector<std::uint8_t> idat_;
    struct ZState;
    ZState* z_;
};

// Convenience: encode a whole image held as rows of width * channels bytes.
std::vector<std::uint8_t> encode_png(std::uint32_t width, std::uint32_t height, std::uint32_t channels,
                                     const std::uint8_t* pixels, const PngOptions& options = {});

}  // namespace vorlance::gen
