// The key of the profile caches: equal only when every field is, whatever
// their sum.
#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <unordered_map>

#include "vorlance/foundation/Hash.h"
#include "vorlance/user/caches/ProfileCache.h"

namespace vorlance {
namespace {

const void* handle(uint64_t value) {
    return reinterpret_cast<const void*>(static_cast<uintptr_t>(value));
}

TEST(ProfileCacheKey, SumIsTheAdditiveFormWithSignedKindAndType) {
    const profile_cache_key_t key{"/p/film.xmp", "rec_709_g22", -1, handle(0x1000), -2};
    const uint64_t expected = fnv1a64("/p/film.xmp") + fnv1a64("rec_709_g22") + 10 * uint64_t{0x1000} - 2 - 100000;
    EXPECT_EQ(key.sum(), expected);
    EXPECT_EQ((profile_cache_key_t{"", "", 0, nullptr, 0}.sum()), 2 * fnv1a64_offset_basis);
}

TEST(ProfileCacheKey, KeysWithEqualSumsStayApart) {
    // Another file whose hash differs from the first one's by a multiple of
    // ten, on a queue handle that makes up for it; and the same file for a
    // space of type 1 with kind 2 against one of type 0 with kind 100002.
    const std::string first = "/profiles/a.xmp";
    std::string second;
    uint64_t distance = 0;
    for (int i = 0; i < 1000 && second.empty(); ++i) {
        const std::string candidate = "/profiles/b" + std::to_string(i) + ".xmp";
        distance = fnv1a64(first) - fnv1a64(candidate);
        if (distance % 10 == 0) second = candidate;
    }
    ASSERT_FALSE(second.empty());
    const profile_cache_key_t a{first, "rec_709_g22", 0, handle(0x1000), 2};
    const profile_cache_key_t b{second, "rec_709_g22", 0, handle(0x1000 + distance / 10), 2};
    const profile_cache_key_t c{first, "rec_709_g22", 1, handle(0x1000), 2};
    const profile_cache_key_t d{first, "rec_709_g22", 0, handle(0x1000), 100002};
    ASSERT_EQ(a.sum(), b.sum());
    ASSERT_EQ(c.sum(), d.sum());

    std::unordered_map<profile_cache_key_t, int, profile_cache_key_hash> map;
    map[a] = 1;
    map[b] = 2;
    map[c] = 3;
    map[d] = 4;
    EXPECT_EQ(map.size(), 4u);
    EXPECT_EQ(map.at(a), 1);
    EXPECT_EQ(map.at(b), 2);
    EXPECT_EQ(map.at(c), 3);
    EXPECT_EQ(map.at(d), 4);
}

TEST(ProfileCacheKey, MadeFromTheSpaceIdAndType) {
    StreamSpace space;
    space.id = "arri_logc";
    space.type = 30;
    space.name = "not part of the key";
    const auto key = profile_cache_key_t::make(handle(7), "/p.xmp", space, 2);
    EXPECT_EQ(key, (profile_cache_key_t{"/p.xmp", "arri_logc", 30, handle(7), 2}));
    space.name = "another";
    space.expandable = true;
    EXPECT_EQ(profile_cache_key_t::make(handle(7), "/p.xmp", space, 2), key);
}

}  // namespace
}  // namespace vorlance
