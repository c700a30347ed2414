#include "vorlance/gen/GifWriter.h"

#include <stdexcept>
#include <string>
#include <unordered_map>

namespace vorlance::gen {

namespace {

constexpr int max_code_size = 12;
constexpr std::uint32_t table_limit = 1u << max_code_size;

void put16(std::vector<std::uint8_t>& out, std::uint16_t v) {
    out.push_back(std::uint8_t(v & 0xff));
    out.push_back(std::uint8_t(v >> 8));
}

// Codes packed least significant bit first, cut into sub-blocks of at most 255
// bytes, each after its length, with an empty block at the end.
class CodeStream {
public:
    explicit CodeStream(std::vector<std::uint8_t>& out) : out_(out) {}

    void put(std::uint32_t code, int size) {
        bits_ |= std::uint64_t(code) << count_;
        count_ += size;
        while (count_ >= 8) {
            byte(std::uint8_t(bits_ & 0xff));
            bits_ >>= 8;
            count_ -= 8;
        }
    }

    void finish() {
        if (count_ > 0) byte(std::uint8_t(bits_ & 0xff));
        bits_ = 0;
        count_ = 0;
        flush_block();
        out_.push_back(0);
    }

private:
    void byte(std::uint8_t b) {
        block_.push_back(b);
        if (block_.size() == 255) flush_block();
    }
    void flush_block() {
        if (block_.empty()) return;
        out_.push_back(std::uint8_t(block_.size()));
        out_.insert(out_.end(), block_.begin(), block_.end());
        block_.clear();
    }

    std::vector<std::uint8_t>& out_;
    std::vector<std::uint8_t> block_;
    std::uint64_t bits_ = 0;
    int count_ = 0;
};

// LZW as GIF decoders expect it: a decoder adds each table entry one code later
// than the encoder, so the code size grows once the entry just added by the
// encoder needs the next bit (its index reaches 2^size), and the table is
// cleared after its last entry (4095) has been added.
void write_lzw(std::vector<std::uint8_t>& out, const std::vector<std::uint8_t>& indices, int min_code_size) {
    const std::uint32_t clear = 1u << min_code_size;
    const std::uint32_t end = clear + 1;
    out.push_back(std::uint8_t(min_code_size));
    CodeStream stream(out);

    std::unordered_map<std::uint32_t, std::uint32_t> table;  // (prefix << 8 | byte) -> code
    std::uint32_t next_code = end + 1;
    int code_size = min_code_size + 1;
    auto reset = [&] {
        table.clear();
        next_code = end + 1;
        code_size = min_code_size + 1;
    };

    stream.put(clear, code_size);
    std::uint32_t prefix = indices[0];
    for (size_t i = 1; i < indices.size(); ++i) {
        const std::uint32_t key = prefix << 8 | indices[i];
        if (const auto it = table.find(key); it != table.end()) {
            prefix = it->second;
            continue;
        }
        stream.put(prefix, code_size);
        const std::uint32_t added = next_code++;
        table.emplace(key, added);
        if (added >= (1u << code_size) && code_size < max_code_size) ++code_size;
        if (next_code == table_limit) {
            stream.put(clear, code_size);
            reset();
        }
        prefix = indices[i];
    }
    stream.put(prefix, code_size);
    stream.put(end, code_size);
    stream.finish();
}

}  // namespace

std::vector<std::uint8_t> encode_gif(std::uint16_t width, std::uint16_t height, const std::vector<GifFrame>& frames,
                                     const GifOptions& options) {
    if (width == 0 || height == 0) throw std::invalid_argument("a GIF needs a size");
    if (frames.empty()) throw std::invalid_argument("a GIF needs at least one frame");
    const size_t colours = options.palette.size();
    if (colours == 0 || colours > 256) throw std::invalid_argument("a GIF palette holds 1 to 256 colours");
    if (options.transparent_index && *options.transparent_index >= colours) {
        throw std::invalid_argument("the transparent index lies outside the palette");
    }
    const size_t pixels = size_t(width) * height;
    for (size_t f = 0; f < frames.size(); ++f) {
        if (frames[f].indices.size() != pixels) {
            throw std::invalid_argument("frame " + std::to_string(f) + " does not cover the picture");
        }
        for (std::uint8_t index : frames[f].indices) {
            if (index >= colours) throw std::invalid_argument("frame " + std::to_string(f) + " uses a missing colour");
        }
    }

    // The table holds 2^(bits) entries, at least two; LZW starts from at least 2 bits.
    int bits = 1;
    while ((size_t(1) << bits) < colours) ++bits;
    const int min_code_size = bits < 2 ? 2 : bits;

    std::vector<std::uint8_t> out = {'G', 'I', 'F', '8', '9', 'a'};
    put16(out, width);
    put16(out, height);
    out.push_back(std::uint8_t(0x80 | (7 << 4) | (bits - 1)));  // global table, 8-bit colour resolution
    out.push_back(0);                                           // background colour index
    out.push_back(0);                                           // no aspect ratio
    for (size_t i = 0; i < (size_t(1) << bits); ++i) {
        const std::array<std::uint8_t, 3> rgb = i < colours ? options.palette[i] : std::array<std::uint8_t, 3>{};
        out.insert(out.end(), rgb.begin(), rgb.end());
    }

    if (frames.size() > 1) {
        const char name[] = "NETSCAPE2.0";
        out.insert(out.end(), {0x21, 0xff, 11});
        out.insert(out.end(), name, name + 11);
        out.insert(out.end(), {3, 1});
        put16(out, options.loop_count);
        out.push_back(0);
    }

    for (const GifFrame& frame : frames) {
        // Graphic control: each frame replaces the whole picture (disposal 2,
        // back to the background), so transparent pixels show no older frame.
        out.insert(out.end(), {0x21, 0xf9, 4});
        out.push_back(std::uint8_t((2 << 2) | (options.transparent_index ? 1 : 0)));
        put16(out, frame.delay_cs);
        out.push_back(options.transparent_index.value_or(0));
        out.push_back(0);

        out.push_back(0x2c);
        put16(out, 0);
        put16(out, 0);
        put16(out, width);
        put16(out, height);
        out.push_back(0);  // no local table, not interlaced
        write_lzw(out, frame.indices, min_code_size);
    }
    out.push_back(0x3b);
    return out;
}

}  // namespace vorlance::gen
