/*
 * Both writers pass a lambda to one helper, which runs it on a stream opened on the target path
 * plus ".tmp" and renames that file only after the stream reports success. Errors surface as
 * exceptions, so a normal return means the output stands under its final name.
 */
#include "vorlance/gen/PackFile.h"

#include <cstdio>
#include <fstream>
#include <stdexcept>

namespace vorlance::gen {

namespace {

void put_le32(std::ofstream& out, std::uint32_t v) {
    const char bytes[4] = {static_cast<char>(v), static_cast<char>(v >> 8), static_cast<char>(v >> 16),
                           static_cast<char>(v >> 24)};
    out.write(bytes, 4);
}

template <typename Write>
void write_atomically(const std::string& path, Write&& write) {
    const std::string temporary = path + ".tmp";
    {
        std::ofstream out(temporary, std::ios::binary | std::ios::trunc);
        if (!out) throw std::runtime_error("cannot create " + temporary);
        write(out);
        // Pushes buffered bytes out now, so a full disk shows in the stream state before the
        // rename instead of going unnoticed in the destructor.
        out.flush();
        if (!out) throw std::runtime_error("cannot write " + temporary);
    }
    if (std::rename(temporary.c_str(), path.c_str()) != 0) {
        std::remove(temporary.c_str());
        throw std::runtime_error("cannot rename " + temporary + " to " + path);
    }
}

}  // namespace

void write_pack_file(const std::string& path, const std::vector<std::vector<std::uint8_t>>& entries) {
    if (entries.size() > 0xffffffffu) throw std::length_error("too many pack entries");
    for (const auto& e : entries)
        if (e.size() > 0xffffffffu) throw std::length_error("pack entry larger than 4 GiB");
    write_atomically(path, [&](std::ofstream& out) {
        put_le32(out, static_cast<std::uint32_t>(entries.size()));
        // Entries of 3 and 5 bytes give a 12-byte header (2, 3, 5), so the second entry starts at
        // offset 15.
        for (const auto& e : entries) put_le32(out, static_cast<std::uint32_t>(e.size()));
        for (const auto& e : entries)
            out.write(reinterpret_cast<const char*>(e.data()), static_cast<std::streamsize>(e.size()));
    });
}

void write_file_atomically(const std::string& path, const void* data, std::size_t size) {
    write_atomically(path, [&](std::ofstream& out) {
        out.write(static_cast<const char*>(data), static_cast<std::streamsize>(size));
    });
}

}  // namespace vorlance::gen
