#pragma once
// What the camera and the film profile caches share: the key that tells two
// cached profiles apart, and the map with its lock.
//
// A profile built for one command queue holds textures of that queue's device,
// and it was built for one input colour space and one LUT kind; so an entry is
// one profile file (its path as the caller names it) for one space (its id and
// type), queue and kind. Keys are compared field by field. The sum
// FNV-1a(path) + FNV-1a(space id) + 10 x queue + kind + 100000 x type (modulo
// 2^64) is only the bucket hash: as the key itself it would serve one
// profile's LUT for another whenever two sums met, for example for a space of
// type 1 with kind 0 and one of type 0 with kind 100000, or for two paths
// whose hashes differ by ten times the distance of two queue handles.

#include <cstddef>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <unordered_map>
#include <vector>

#include "vorlance/gpu/QueueRelease.h"
#include "vorlance/gpu/StreamSpace.h"

namespace vorlance {

struct profile_cache_key_t {
    std::string path;
    std::string space_id;
    int32_t space_type = 0;
    const void* command_queue = nullptr;
    int32_t lut_kind = 0;

    bool operator==(const profile_cache_key_t&) const = default;

    static profile_cache_key_t make(const void* command_queue, const std::string& path, const StreamSpace& space,
                                    int32_t lut_kind) {
        return {path, space.id, space.type, command_queue, lut_kind};
    }

    // The additive sum above (kind and type widened with their sign).
    uint64_t sum() const;
};

struct profile_cache_key_hash {
    std::size_t operator()(const profile_cache_key_t& key) const { return static_cast<std::size_t>(key.sum()); }
};

namespace profile_cache {

// The checks every lookup makes before it takes the lock: false for an empty
// path (silently) and for a path where no file is (logged as "<cache_name>
// error: file <path> not found", on every call: a profile file deleted after it
// was cached is not served any more).
bool file_present(const char* cache_name, const std::string& path);

}  // namespace profile_cache

// The entries of one cache. One lock, always taken exclusively, guards the map
// and the whole building of a missing entry, so a caller that asks for a
// profile being built waits and then finds it. Only a profile that was built
// completely is stored; a failed build (an empty result or an exception,
// which passes to the caller) leaves nothing behind, and the next call builds
// again. Entries live until the cache is destroyed, or until the release
// notice of their queue (vorlance/gpu/QueueRelease.h): a profile holds
// textures of its queue's context, which a later queue at the same address
// must not be served.
template <class Profile>
class ProfileCacheEntries {
public:
    // The entry of `key`, or what `build()` returns (stored when not empty).
    template <class Build>
    std::shared_ptr<Profile> find_or_build(const profile_cache_key_t& key, Build&& build) {
        std::lock_guard<std::mutex> guard(lock_);
        if (const auto found = entries_.find(key); found != entries_.end()) return found->second;
        std::shared_ptr<Profile> built = build();
        if (built) entries_.emplace(key, built);
        return built;
    }

    std::size_t size() const {
        std::lock_guard<std::mutex> guard(lock_);
        return entries_.size();
    }

private:
    void drop(const void* command_queue) {
        std::vector<std::shared_ptr<Profile>> dropped;
        std::lock_guard<std::mutex> guard(lock_);
        for (auto it = entries_.begin(); it != entries_.end();) {
            if (it->first.command_queue != command_queue) {
                ++it;
                continue;
            }
            dropped.push_back(std::move(it->second));
            it = entries_.erase(it);
        }
    }

    mutable std::mutex lock_;
    std::unordered_map<profile_cache_key_t, std::shared_ptr<Profile>, profile_cache_key_hash> entries_;
    // Last, so that no notice reaches a cache being destroyed.
    QueueReleaseSubscription release_ =
        subscribe_queue_release([this](const void* command_queue) { drop(command_queue); });
};

}  // namespace vorlance
