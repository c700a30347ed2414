#pragma once
// The two process-wide caches of the film damage pass.
//
// patch_cache turns a patch image (an encoded PNG of the damage repository)
// into a texture on its first request for a command queue and hands out that
// texture for every later request of the same queue and image. patch_params_cache
// pins the random choices of a frozen damage layer: per layer, slot and the
// three settings that shape the patches (scale, size balance, negative
// balance) it keeps the first image index and the first parameter record it
// was offered and answers every later request with them.
//
// Keys are compared field by field, never folded into one number, so two
// different requests can never meet the same entry. Both caches only grow,
// but for the textures of a queue whose release notice came
// (vorlance/gpu/QueueRelease.h), which go; they guard their maps with one
// mutex each and never decode under it; results are copies taken under the
// lock.

#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <tuple>

#include "vorlance/damage/PatchParams.h"
#include "vorlance/damage/PatchRepository.h"
#include "vorlance/gpu/QueueRelease.h"
#include "vorlance/gpu/Texture.h"
#include "vorlance/state/PatchState.h"

namespace vorlance {

namespace impl {

class patch_cache {
public:
    // The texture of the image for the queue, decoded and uploaded on the first
    // request (outside the lock: two threads that miss together both decode,
    // and the later store wins). `index` is the image index the stamping
    // chose; it is logged, but an image is one entry per queue whatever the
    // index it was picked by. An empty image, an image without bytes, and an
    // image that does not decode give an empty handle and store nothing.
    std::shared_ptr<TextureHolder> get_texture(const void* queue, const states::PatchImageHandle& image,
                                               uint64_t index);

    // The number of textures held.
    size_t size() const;

private:
    void drop(const void* queue);

    // An image is known by its address while it lives; the weak handle tells
    // an entry of a released image from one of a new image at the same address.
    struct Entry {
        std::weak_ptr<const states::PatchImage> image;
        std::shared_ptr<TextureHolder> texture;
    };
    using Key = std::pair<const void*, const states::PatchImage*>;

    std::map<Key, Entry> textures_;
    mutable std::mutex mutex_;
    // Last, so that no notice reaches a cache being destroyed.
    QueueReleaseSubscription release_ = subscribe_queue_release([this](const void* queue) { drop(queue); });
};

class patch_params_cache {
public:
    // The key of a layer's slot: its id, the slot and the whole-number parts
    // of the scale, size balance and negative balance values (a negative or
    // NaN value counts as 0).
    using Key = std::tuple<std::string, uint64_t, uint64_t, uint64_t, uint64_t>;
    static Key make_key(const states::PatchState& state, uint64_t slot);

    // The image index stored for the layer's slot; `candidate`, stored, when
    // there is none. When the lock cannot be taken, `candidate`.
    int64_t get_count(int64_t candidate, const states::PatchState& state, uint64_t slot);
    // The record stored for the layer's slot; `candidate`, stored, when there
    // is none. When the lock cannot be taken the failure is logged and the
    // answer is `candidate`, a usable record.
    patch_params_t get_params(const patch_params_t& candidate, const states::PatchState& state, uint64_t slot);

private:
    std::map<Key, patch_params_t> params_;
    std::map<Key, int64_t> counts_;
    std::mutex mutex_;
};

}  // namespace impl

std::shared_ptr<impl::patch_cache> make_patch_cache();
std::shared_ptr<impl::patch_params_cache> make_patch_params_cache();

// The process-wide caches the damage pass uses: made on first use (a
// thread-safe one-time initialisation) and kept until the process exits.
const std::shared_ptr<impl::patch_cache>& patch_textures();
const std::shared_ptr<impl::patch_params_cache>& patch_choices();

}  // namespace vorlance
