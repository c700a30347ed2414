/*
 * Remembers film damage textures and random-looking choices so that repeated requests get the same
 * answer. One cache maps a queue and an image to its uploaded texture; the other keeps the first
 * count and parameter set offered for a layer, slot and slider setting. Each cache guards its maps
 * with its own mutex, and the accessors at the end share one instance of each across the process.
 */
#include "vorlance/damage/PatchCache.h"

#include <cmath>
#include <exception>
#include <stdexcept>
#include <vector>

#include "vorlance/foundation/Log.h"
#include "vorlance/gpu/TextureInput.h"

namespace vorlance {

namespace impl {

std::shared_ptr<TextureHolder> patch_cache::get_texture(const void* queue, const states::PatchImageHandle& image,
                                                        uint64_t index) {
    if (!image || image->data.empty()) return {};
    (void)index;
    try {
        const Key key{queue, image.get()};
        {
            // The lock is released before the image is decoded and uploaded, so that slow work
            // does not block other threads. Two threads may miss together and both build the
            // texture; the later one then replaces the entry, while the earlier caller keeps its
            // own through the shared pointer.
            std::lock_guard lock(mutex_);
            const auto found = textures_.find(key);
            // The key holds a bare address, which a new image can reuse once the old one is freed.
            // The weak reference then no longer locks to this handle, so the old entry counts as a
            // miss and is overwritten below.
            if (found != textures_.end() && found->second.image.lock() == image) return found->second.texture;
        }
        vorlance::TextureInput input(queue, TextureDesc::rgba32float);
        if (const Error error = input.load_from_image(image->data)) {
            log_message(true, " **** patch_cache PATCH cache error: image buffer is not VALID. message = %s",
                        error.message().c_str());
            return {};
        }
        std::lock_guard lock(mutex_);
        Entry& entry = textures_[key];
        entry.image = image;
        entry.texture = input.get_texture();
        return entry.texture;
    } catch (const std::runtime_error& error) {
        log_message(true, " **** patch_cache PATCH cache exception: %s", error.what());
    } catch (const std::exception& error) {
        log_message(true, " **** patch_cache PATCH cache exception: %s", error.what());
    } catch (...) {
        log_message(true, " **** patch_cache PATCH cache exception: %s", "unknown error");
    }
    return {};
}

size_t patch_cache::size() const {
    std::lock_guard lock(mutex_);
    return textures_.size();
}

void patch_cache::drop(const void* queue) {
    // Declared before the lock so that it is destroyed after it: the textures are released with
    // the mutex already free.
    std::vector<std::shared_ptr<TextureHolder>> dropped;
    std::lock_guard lock(mutex_);
    // The null image pointer sorts first, so the search starts at this queue's first entry and the
    // loop ends at the next queue.
    for (auto it = textures_.lower_bound(Key{queue, nullptr}); it != textures_.end() && it->first.first == queue;) {
        dropped.push_back(std::move(it->second.texture));
        it = textures_.erase(it);
    }
}

namespace {

// The whole-number part of a slider value as an unsigned key field. Values
// that convert to no such number (negative, NaN, beyond 2^64) are pinned to
// the nearest end instead of being left to the conversion, which would be
// undefined for them.
uint64_t whole_part(float value) {
    // Written as a negated comparison so that NaN, for which every comparison is false, also gives
    // 0.
    if (!(value >= 1.0f)) return 0;
    // The bound is 2^64, which a float holds exactly; UINT64_MAX itself would be rounded up to it.
    if (value >= 18446744073709551616.0f) return UINT64_MAX;
    return static_cast<uint64_t>(value);
}

}  // namespace

// Sliders count by whole part only: moving the scale from 2.1 to 2.9 keeps the key and so the
// stored choice, while 3.0 starts a new one.
patch_params_cache::Key patch_params_cache::make_key(const states::PatchState& state, uint64_t slot) {
    return Key{state.id, slot, whole_part(state.scale.value), whole_part(state.size_balance.value),
               whole_part(state.negative_balance.value)};
}

int64_t patch_params_cache::get_count(int64_t candidate, const states::PatchState& state, uint64_t slot) {
    try {
        const Key key = make_key(state, slot);
        std::lock_guard lock(mutex_);
        // try_emplace leaves an existing entry alone, so the first candidate wins: after 5 is
        // stored, a call offering 9 still returns 5.
        return counts_.try_emplace(key, candidate).first->second;
    } catch (const std::runtime_error&) {
        return candidate;
    }
}

patch_params_t patch_params_cache::get_params(const patch_params_t& candidate, const states::PatchState& state,
                                              uint64_t slot) {
    try {
        const Key key = make_key(state, slot);
        std::lock_guard lock(mutex_);
        return params_.try_emplace(key, candidate).first->second;
    } catch (const std::runtime_error& error) {
        log_message(true, " **** patch_params_cache PATCH cache exception: %s", error.what());
        return candidate;
    }
}

}  // namespace impl

std::shared_ptr<impl::patch_cache> make_patch_cache() {
    return std::make_shared<impl::patch_cache>();
}

std::shared_ptr<impl::patch_params_cache> make_patch_params_cache() {
    return std::make_shared<impl::patch_params_cache>();
}

const std::shared_ptr<impl::patch_cache>& patch_textures() {
    static const std::shared_ptr<impl::patch_cache> cache = make_patch_cache();
    return cache;
}

const std::shared_ptr<impl::patch_params_cache>& patch_choices() {
    static const std::shared_ptr<impl::patch_params_cache> cache = make_patch_params_cache();
    return cache;
}

}  // namespace vorlance
