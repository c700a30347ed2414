#pragma once
// FNV-1a 64-bit: the key of the kernel, module, program, patch, gate and
// profile caches and of profile references' id_hash.
// CRC-32: the check sum of the base58check text form of keys and signatures.

#include <array>
#include <cstddef>
#include <cstdint>
#include <string_view>

namespace vorlance {

inline constexpr uint64_t fnv1a64_offset_basis = 0xcbf29ce484222325ULL;
inline constexpr uint64_t fnv1a64_prime = 0x100000001b3ULL;

inline uint64_t fnv1a64(const void* data, size_t size, uint64_t hash = fnv1a64_offset_basis) {
    const auto* p = static_cast<const unsigned char*>(data);
    for (size_t i = 0; i < size; ++i) {
        hash ^= p[i];
        hash *= fnv1a64_prime;
    }
    return hash;
}

constexpr uint64_t fnv1a64(std::string_view text, uint64_t hash = fnv1a64_offset_basis) {
    for (char c : text) {
        hash ^= static_cast<unsigned char>(c);
        hash *= fnv1a64_prime;
    }
    return hash;
}

// The common CRC-32 (reflected polynomial 0xEDB88320, initial value all ones,
// final complement; the one of zlib and IEEE 802.3): "123456789" gives
// 0xCBF43926, "abc" gives 0x352441C2.
namespace detail {
constexpr std::array<uint32_t, 256> make_crc32_table() {
    std::array<uint32_t, 256> table{};
    for (uint32_t n = 0; n < 256; ++n) {
        uint32_t c = n;
        for (int k = 0; k < 8; ++k) c = (c & 1u) ? (0xEDB88320u ^ (c >> 1)) : (c >> 1);
        table[n] = c;
    }
    return table;
}
inline constexpr std::array<uint32_t, 256> crc32_table = make_crc32_table();
}  // namespace detail

inline uint32_t crc32(const void* data, size_t size) {
    const auto* p = static_cast<const unsigned char*>(data);
    uint32_t c = 0xFFFFFFFFu;
    for (size_t i = 0; i < size; ++i) c = detail::crc32_table[(c ^ p[i]) & 0xFFu] ^ (c >> 8);
    return c ^ 0xFFFFFFFFu;
}

constexpr uint32_t crc32(std::string_view text) {
    uint32_t c = 0xFFFFFFFFu;
    for (char ch : text) c = detail::crc32_table[(c ^ static_cast<unsigned char>(ch)) & 0xFFu] ^ (c >> 8);
    return c ^ 0xFFFFFFFFu;
}

}  // namespace vorlance
