#pragma once
// FNV-1a 64-bit: the key of the kernel, module, program, patch, gate and
// profile caches and of profile references' id_hash.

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

}  // namespace vorlance
