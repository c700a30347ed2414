/*
 * Reads an encoded image in one forward pass and returns what it gathered up to the first layout
 * error, so a failure shows in the flags and in header fields left at their defaults, not as an
 * exception.
 */
#pragma once
// Walks the chunks of an encoded PNG file without decoding it: enough to check
// the signature, the header fields, the chunk CRCs and how many IDAT chunks a
// file carries.

#include <zlib.h>

#include <cstdint>
#include <string>
#include <vector>

namespace vorlance::data::testing {

struct PngChunk {
    std::string type;
    std::vector<std::uint8_t> data;
    bool crc_ok = false;
};

struct PngInfo {
    bool signature_ok = false;
    bool complete = false;  // every chunk inside the file, the last one IEND
    std::uint32_t width = 0, height = 0;
    int bit_depth = -1, colour_type = -1, interlace = -1;
    std::vector<PngChunk> chunks;

    int count(const std::string& type) const {
        int n = 0;
        for (const auto& c : chunks) n += c.type == type;
        return n;
    }
    // False when no chunk was read, so an empty list cannot pass as intact.
    bool all_crcs_ok() const {
        for (const auto& c : chunks)
            if (!c.crc_ok) return false;
        return !chunks.empty();
    }
};

// Each byte is widened before its shift, since a byte of 0x80 or more shifted by 24 would overflow
// int; 00 00 10 00 gives 4096.
inline std::uint32_t be32(const std::uint8_t* p) {
    return std::uint32_t{p[0]} << 24 | std::uint32_t{p[1]} << 16 | std::uint32_t{p[2]} << 8 | p[3];
}

inline PngInfo read_png_info(const std::vector<std::uint8_t>& file) {
    static const std::uint8_t signature[8] = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1a, '\n'};
    PngInfo info;
    if (file.size() < 8 || !std::equal(signature, signature + 8, file.begin())) return info;
    info.signature_ok = true;
    std::size_t at = 8;
    while (at + 12 <= file.size()) {
        const std::uint32_t length = be32(&file[at]);
        // The loop condition keeps this subtraction from wrapping, and a huge length cannot
        // overflow it as a sum would.
        if (length > file.size() - at - 12) return info;
        PngChunk chunk;
        chunk.type.assign(reinterpret_cast<const char*>(&file[at + 4]), 4);
        chunk.data.assign(file.begin() + at + 8, file.begin() + at + 8 + length);
        // The CRC covers type and data but not the length field, hence length + 4 bytes from at +
        // 4.
        const uLong crc = crc32(crc32(0L, Z_NULL, 0), &file[at + 4], length + 4);
        chunk.crc_ok = crc == be32(&file[at + 8 + length]);
        // A 13-byte IHDR at 8 puts the next chunk at 33.
        at += 12 + length;
        if (chunk.type == "IHDR" && chunk.data.size() == 13) {
            info.width = be32(&chunk.data[0]);
            info.height = be32(&chunk.data[4]);
            info.bit_depth = chunk.data[8];
            info.colour_type = chunk.data[9];
            info.interlace = chunk.data[12];
        }
        // Taken before the move below empties chunk.
        const bool end = chunk.type == "IEND";
        info.chunks.push_back(std::move(chunk));
        if (end) {
            // Bytes after IEND leave this false.
            info.complete = at == file.size();
            break;
        }
    }
    return info;
}

}  // namespace vorlance::data::testing
