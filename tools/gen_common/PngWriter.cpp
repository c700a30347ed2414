/*
 * Turns rows of pixels into a PNG held in memory. Each row given to write_row is filtered,
 * deflated at once and appended in compressed form to idat_; finish ends the zlib stream and then
 * joins signature, header, optional chunks and image data. Rows must come from top to bottom,
 * since a raw copy of the last row is the reference for the next. encode_png runs the whole
 * sequence for a picture already in memory.
 */
#include "vorlance/gen/PngWriter.h"

#include <zlib.h>

#include <cstdlib>
#include <cstring>
#include <limits>
#include <stdexcept>

namespace vorlance::gen {

// Defined here so that the header needs no zlib include. Value-initialising the stream leaves its
// allocator pointers null, which makes zlib use its default allocators.
struct PngWriter::ZState {
    z_stream stream{};
};

namespace {

void put_u32(std::vector<std::uint8_t>& out, std::uint32_t v) {
    out.push_back(static_cast<std::uint8_t>(v >> 24));
    out.push_back(static_cast<std::uint8_t>(v >> 16));
    out.push_back(static_cast<std::uint8_t>(v >> 8));
    out.push_back(static_cast<std::uint8_t>(v));
}

void put_chunk(std::vector<std::uint8_t>& out, const char type[4], const std::uint8_t* data, std::size_t size) {
    if (size > 0x7fffffffu) throw std::length_error("PNG chunk larger than 2^31 - 1 bytes");
    put_u32(out, static_cast<std::uint32_t>(size));
    // The CRC covers type and data but not the length. Its start is kept as an offset because a
    // pointer would dangle once the vector grows.
    const std::size_t type_at = out.size();
    out.insert(out.end(), type, type + 4);
    if (size) out.insert(out.end(), data, data + size);
    uLong crc = crc32(0L, Z_NULL, 0);
    // crc32 takes a uInt length; chunks here stay far below 4 GiB.
    crc = crc32(crc, out.data() + type_at, static_cast<uInt>(4 + size));
    put_u32(out, static_cast<std::uint32_t>(crc));
}

// Picks the neighbour nearest to a + b - c; ties go to left, then above, then upper left, the
// order decoders rely on. With a = 10, b = 20, c = 12 the estimate is 18, the distances are 8, 2
// and 6, and b wins.
std::uint8_t paeth(int a, int b, int c) {
    const int p = a + b - c;
    const int pa = std::abs(p - a), pb = std::abs(p - b), pc = std::abs(p - c);
    if (pa <= pb && pa <= pc) return static_cast<std::uint8_t>(a);
    if (pb <= pc) return static_cast<std::uint8_t>(b);
    return static_cast<std::uint8_t>(c);
}

// Filters one row with filter type `type` into out[1..]; out[0] = type.
void filter_row(int type, const std::uint8_t* row, const std::uint8_t* prev, std::size_t stride, std::size_t bpp,
                std::uint8_t* out) {
    out[0] = static_cast<std::uint8_t>(type);
    std::uint8_t* o = out + 1;
    for (std::size_t i = 0; i < stride; ++i) {
        const int a = i >= bpp ? row[i - bpp] : 0;
        const int b = prev[i];
        const int c = i >= bpp ? prev[i - bpp] : 0;
        int v = row[i];
        switch (type) {
            case 1:
                v -= a;
                break;
            case 2:
                v -= b;
                break;
            case 3:
                v -= (a + b) / 2;
                break;
            case 4:
                v -= paeth(a, b, c);
                break;
            default:
                break;
        }
        // Keeps the difference modulo 256: 3 predicted by 5 gives -2, stored as 254, and the
        // decoder's byte addition wraps back to 3.
        o[i] = static_cast<std::uint8_t>(v);
    }
}

// Reads the residuals as signed, so 254 counts as 2, and skips the type byte in front. A small sum
// suggests a row that deflates well.
std::uint64_t cost(const std::uint8_t* filtered, std::size_t stride) {
    std::uint64_t sum = 0;
    for (std::size_t i = 0; i < stride; ++i) {
        const auto v = static_cast<std::int8_t>(filtered[i + 1]);
        sum += static_cast<std::uint64_t>(v < 0 ? -v : v);
    }
    return sum;
}

}  // namespace

PngWriter::PngWriter(std::uint32_t width, std::uint32_t height, std::uint32_t channels, PngOptions options)
    : width_(width), height_(height), channels_(channels), options_(std::move(options)), z_(new ZState) {
    if (width == 0 || height == 0 || (channels != 3 && channels != 4)) {
        // The destructor does not run when a constructor throws, so z_ is released by hand here
        // and below.
        delete z_;
        throw std::invalid_argument("PNG needs a non-zero size and 3 or 4 channels");
    }
    stride_ = std::size_t{width} * channels;
    previous_.assign(stride_, 0);
    filtered_.assign(stride_ + 1, 0);
    candidate_.assign(stride_ + 1, 0);
    if (deflateInit2(&z_->stream, options_.level, Z_DEFLATED, 15, 9, options_.strategy) != Z_OK) {
        delete z_;
        throw std::runtime_error("deflateInit2 failed");
    }
}

PngWriter::~PngWriter() {
    deflateEnd(&z_->stream);
    delete z_;
}

void PngWriter::deflate_bytes(const std::uint8_t* data, std::size_t size, int flush) {
    z_stream& s = z_->stream;
    s.next_in = const_cast<Bytef*>(data);
    s.avail_in = static_cast<uInt>(size);
    std::uint8_t buffer[1 << 16];
    // Without Z_FINISH, spare room in the buffer after the input is used up means no more output
    // is pending. An exactly full buffer needs another round, which may return Z_BUF_ERROR; that
    // only means no progress, so just Z_STREAM_ERROR throws.
    for (;;) {
        s.next_out = buffer;
        s.avail_out = sizeof buffer;
        const int rc = deflate(&s, flush);
        if (rc == Z_STREAM_ERROR) throw std::runtime_error("deflate failed");
        idat_.insert(idat_.end(), buffer, buffer + (sizeof buffer - s.avail_out));
        if (flush == Z_FINISH) {
            if (rc == Z_STREAM_END) break;
        } else if (s.avail_in == 0 && s.avail_out != 0) {
            break;
        }
    }
}

void PngWriter::write_row(const std::uint8_t* row) {
    if (rows_written_ >= height_) throw std::logic_error("more PNG rows than the height");
    if (options_.filter == PngFilter::Up) {
        filter_row(2, row, previous_.data(), stride_, channels_, filtered_.data());
    } else {
        std::uint64_t best = std::numeric_limits<std::uint64_t>::max();
        for (int type = 0; type < 5; ++type) {
            filter_row(type, row, previous_.data(), stride_, channels_, candidate_.data());
            const std::uint64_t c = cost(candidate_.data(), stride_);
            if (c < best) {
                best = c;
                // Swapping keeps the best row in filtered_ without a copy, and the next type
                // overwrites the loser in candidate_. The strict comparison keeps the lower type
                // on a tie.
                filtered_.swap(candidate_);
            }
        }
    }
    deflate_bytes(filtered_.data(), filtered_.size(), Z_NO_FLUSH);
    // Saves the unfiltered bytes, since decoders predict from reconstructed rows.
    std::memcpy(previous_.data(), row, stride_);
    ++rows_written_;
}

std::vector<std::uint8_t> PngWriter::finish() {
    if (rows_written_ != height_) throw std::logic_error("PNG rows missing");
    // Drains what zlib still holds back and ends the stream, so idat_ is complete before its
    // length is written.
    deflate_bytes(nullptr, 0, Z_FINISH);

    std::vector<std::uint8_t> out;
    out.reserve(idat_.size() + 128);
    static const std::uint8_t signature[8] = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1a, '\n'};
    out.insert(out.end(), signature, signature + 8);

    std::vector<std::uint8_t> ihdr;
    put_u32(ihdr, width_);
    put_u32(ihdr, height_);
    ihdr.push_back(8);                                                  // bit depth
    ihdr.push_back(static_cast<std::uint8_t>(channels_ == 4 ? 6 : 2));  // colour type
    ihdr.push_back(0);                                                  // deflate
    ihdr.push_back(0);                                                  // adaptive filtering
    ihdr.push_back(0);                                                  // no interlace
    put_chunk(out, "IHDR", ihdr.data(), ihdr.size());

    if (options_.physical_size) {
        std::vector<std::uint8_t> phys;
        put_u32(phys, 2835);
        put_u32(phys, 2835);
        phys.push_back(1);  // unit: metre
        put_chunk(out, "pHYs", phys.data(), phys.size());
    }
    for (const auto& [key, value] : options_.text) {
        // A zero byte separates keyword and text; the text needs no terminator because the chunk
        // length ends it.
        std::vector<std::uint8_t> text(key.begin(), key.end());
        text.push_back(0);
        text.insert(text.end(), value.begin(), value.end());
        put_chunk(out, "tEXt", text.data(), text.size());
    }
    put_chunk(out, "IDAT", idat_.data(), idat_.size());
    put_chunk(out, "IEND", nullptr, 0);
    return out;
}

std::vector<std::uint8_t> encode_png(std::uint32_t width, std::uint32_t height, std::uint32_t channels,
                                     const std::uint8_t* pixels, const PngOptions& options) {
    PngWriter writer(width, height, channels, options);
    const std::size_t stride = std::size_t{width} * channels;
    for (std::uint32_t y = 0; y < height; ++y) writer.write_row(pixels + y * stride);
    return writer.finish();
}

}  // namespace vorlance::gen
