/*
 * Picks gate and perforation frames of an overscan bundle at random, decodes them, fits them to
 * the requested size and keeps the finished textures. A changed bundle or state leads to reset,
 * which empties both texture maps and rebuilds the index distributions. The getters choose an
 * index under the mutex, then look up or build the textures from a snapshot, with decoding and
 * blurring done outside the lock. An epoch counter, raised by each reset, keeps textures built
 * from an outdated snapshot out of the maps. GateCache itself only forwards to the implementation
 * class.
 */
#include "vorlance/image/GateCache.h"

#include <algorithm>
#include <cmath>
#include <stdexcept>
#include <vector>

#include "vorlance/foundation/Log.h"
#include "vorlance/gpu/Settings.h"
#include "vorlance/gpu/TextureInput.h"
#include "vorlance/image/FastBlur.h"
#include "vorlance/image/ResampleKernel.h"

namespace vorlance {

namespace {

// The blur every perforation strip gets, in texels.
constexpr float perforation_blur_radius = 1.3f;

// Decodes into 32-bit float RGBA on the given queue. A decoding error is logged and becomes
// nullptr, which both callers pass on as "no frame" instead of throwing.
std::shared_ptr<TextureHolder> decode_frame(const void* command_queue, const data::EncodedImage& png) {
    TextureInput input(command_queue, TextureDesc::rgba32float);
    if (const Error error = input.load_from_image(png)) {
        log_message(true, " **** Gate patch cache error: image buffer is not VALID. message = %s",
                    error.message().c_str());
        return nullptr;
    }
    return input.get_texture();
}

// Only the id is hashed, not the frames, so two bundles with the same id count as the same bundle
// in set_bundle and in the map keys.
uint64_t bundle_hash(const OverscanBundleDefinition& bundle) {
    return fnv1a64(bundle.id);
}

}  // namespace

// --- GateRandomEngine ------------------------------------------------------

GateRandomEngine::GateRandomEngine() : engine_(std::random_device{}()) {}

GateRandomEngine& GateRandomEngine::instance() {
    static GateRandomEngine engine;
    return engine;
}

// Shares the mutex with draw, so reseeding cannot fall into the middle of a draw on another
// thread.
void GateRandomEngine::seed(uint64_t value) {
    std::lock_guard<std::mutex> lock(mutex_);
    engine_.seed(value);
}

// The caches call this while holding their own mutex, so the lock order is cache first, engine
// second. Code added here must not call back into a cache, or two threads could block each other.
int32_t GateRandomEngine::draw(std::uniform_int_distribution<int32_t>& distribution) {
    std::lock_guard<std::mutex> lock(mutex_);
    return distribution(engine_);
}

namespace impl {

// --- state changes -----------------------------------------------------------

void gates_cache::reset() {
    // Must run with mutex_ held; set_bundle, set_state and reset_locked take it first. Raising the
    // epoch tells builds already under way that their snapshot is outdated.
    ++epoch_;
    // -1 equals no drawn index, so the first gate after a reset is taken as drawn, and static_gate
    // has nothing to hold on to yet.
    last_gate_index_ = -1;
    last_perforation_index_ = 0;
    gate_textures_.clear();
    perforation_textures_.clear();
    if (!bundle_) {
        gate_distribution_.reset();
        perforation_distribution_.reset();
        return;
    }
    try {
        const GateItem& shape = bundle_->find_gate(overscan_state_.gate_shape_id);
        const size_t n = shape.frames ? shape.frames->size() : 0;
        // The distribution includes both ends, so 5 frames give 0 to 4. With no frames the pointer
        // stays null, since n - 1 would wrap, and get_gate then returns nullptr.
        gate_distribution_ = n > 0 ? std::make_shared<Distribution>(0, static_cast<int32_t>(n - 1)) : nullptr;
    } catch (const std::runtime_error& e) {
        log_message(true, "GateCache exception: %s", e.what());
        return;
    }
    // Mode 0 draws from the first strip table, every other mode from the
    // second: a mode that shows no strips still gets valid frames to bind.
    const GateItem& strips = overscan_state_.perforation_mode == 0 ? bundle_->perforation_a : bundle_->perforation_b;
    const size_t m = strips.frames ? strips.frames->size() : 0;
    perforation_distribution_ = m > 0 ? std::make_shared<Distribution>(0, static_cast<int32_t>(m - 1)) : nullptr;
}

void gates_cache::drop(const void* command_queue) {
    // Declared before the lock on purpose: locals are destroyed in reverse order, so the mutex is
    // released first and the last references to the evicted textures go after it. Releasing
    // textures can be slow and should not hold up other threads.
    std::vector<std::shared_ptr<OverscanSplit>> gates;
    std::vector<std::shared_ptr<PerfSplit>> strips;
    std::lock_guard<std::recursive_mutex> lock(mutex_);
    for (auto it = gate_textures_.begin(); it != gate_textures_.end();) {
        if (std::get<0>(it->first) != command_queue) {
            ++it;
            continue;
        }
        // The pointer is moved out before erase destroys the map node, and erase returns the next
        // valid iterator, so the loop does not advance by itself here.
        gates.push_back(std::move(it->second));
        it = gate_textures_.erase(it);
    }
    for (auto it = perforation_textures_.begin(); it != perforation_textures_.end();) {
        if (std::get<0>(it->first) != command_queue) {
            ++it;
            continue;
        }
        strips.push_back(std::move(it->second));
        it = perforation_textures_.erase(it);
    }
}

void gates_cache::reset_locked() {
    std::lock_guard<std::recursive_mutex> lock(mutex_);
    reset();
}

void gates_cache::set_bundle(const std::shared_ptr<const OverscanBundleDefinition>& bundle) {
    std::lock_guard<std::recursive_mutex> lock(mutex_);
    // Keeps the textures when the same bundle is set again, as the assembler does for each layer.
    // Changed contents must come with a new id to be taken over.
    if (bundle_ && bundle && bundle_hash(*bundle_) == bundle_hash(*bundle)) return;
    if (!bundle_ && !bundle) return;
    bundle_ = bundle;
    reset();
}

void gates_cache::set_state(const states::Overscan& state) {
    std::lock_guard<std::recursive_mutex> lock(mutex_);
    // An unchanged state must not reset, or the textures would be thrown away on each call and
    // static_gate would lose its held index.
    if (state == overscan_state_) return;
    overscan_state_ = state;
    reset();
}

gates_cache::Snapshot gates_cache::snapshot() const {
    std::lock_guard<std::recursive_mutex> lock(mutex_);
    // Bundle, state and epoch are copied under one lock, so they belong together. The shared
    // pointer keeps the bundle's frames alive even if another bundle is set while one of them is
    // being decoded.
    return Snapshot{bundle_, overscan_state_, epoch_};
}

// --- frame choice --------------------------------------------------------------

std::shared_ptr<OverscanSplit> gates_cache::get_gate(const void* command_queue, const TextureDesc& size,
                                                     bool fit_height) {
    int32_t i = 0;
    {
        std::lock_guard<std::recursive_mutex> lock(mutex_);
        if (!gate_distribution_ || !bundle_) return nullptr;
        i = GateRandomEngine::instance().draw(*gate_distribution_);
        // Avoids showing the same gate twice in a row by moving on to the next frame, wrapping at
        // the end: with 5 frames a repeated 2 becomes 3 and a repeated 4 becomes 0. A single frame
        // maps to itself.
        if (i == last_gate_index_) {
            try {
                const GateItem& shape = bundle_->find_gate(overscan_state_.gate_shape_id);
                const int32_t n = static_cast<int32_t>(shape.frames ? shape.frames->size() : 0);
                if (n > 0) i = (last_gate_index_ + 1) % n;
            } catch (const std::runtime_error& e) {
                log_message(true, "GateCache exception: %s", e.what());
            }
        }
        // A static gate keeps the index chosen by the first call after a reset. The draw above
        // still happens, so the random sequence advances equally with and without this setting.
        if (overscan_state_.static_gate && last_gate_index_ >= 0) {
            i = last_gate_index_;
        } else {
            last_gate_index_ = i;
        }
    }
    // Called after the lock's scope has ended, so that decoding and blurring do not block other
    // threads.
    return make_gate_split(command_queue, size, fit_height, static_cast<uint64_t>(i));
}

std::shared_ptr<PerfSplit> gates_cache::get_perforation(const void* command_queue, const TextureDesc& size,
                                                        bool fit_height) {
    int32_t i = 0;
    {
        std::lock_guard<std::recursive_mutex> lock(mutex_);
        if (!perforation_distribution_ || !bundle_) return nullptr;
        i = GateRandomEngine::instance().draw(*perforation_distribution_);
        const int mode = overscan_state_.perforation_mode;
        // Repeats are stepped over only in modes 0 and 1, where the table matches the one the
        // distribution was built from. Other modes may return the same strip again.
        if (i == last_perforation_index_ && (mode == 0 || mode == 1)) {
            const GateItem& strips = mode == 0 ? bundle_->perforation_a : bundle_->perforation_b;
            const int32_t m = static_cast<int32_t>(strips.frames ? strips.frames->size() : 0);
            if (m > 0) i = (i + 1) % m;
        }
        last_perforation_index_ = i;
    }
    return make_perf_split(command_queue, size, fit_height, static_cast<uint64_t>(i));
}

// --- preparing frames ------------------------------------------------------------

std::shared_ptr<TextureHolder> gates_cache::fit_frame(const Snapshot& snapshot,
                                                      const std::shared_ptr<TextureHolder>& texture,
                                                      const TextureDesc& size, bool fit_height) {
    // Only the height is compared: a frame of matching height is returned as it is, whatever its
    // width. The result may thus be the very texture passed in, not a copy.
    if (texture->get_height() == size.height) return texture;
    const Result<TextureDesc> fitted =
        compute_overscan_size(*snapshot.bundle, snapshot.state, size, texture->get_desc(), fit_height);
    if (!fitted) {
        log_message(true, "GateCache exception: %s", fitted.error().message().c_str());
        return nullptr;
    }
    auto result = TextureHolder::Make(texture->get_command_queue(), *fitted);
    ResampleKernel(texture->get_command_queue(), texture, result, 0, default_wait_until_completed.load(), "").process();
    return result;
}

std::shared_ptr<OverscanSplit> gates_cache::make_gate_split(const void* command_queue, const TextureDesc& size,
                                                            bool fit_height, uint64_t index) {
    const Snapshot snap = snapshot();
    if (!snap.bundle) return nullptr;
    try {
        const GateItem& shape = snap.bundle->find_gate(snap.state.gate_shape_id);
        if (!shape.frames || index >= shape.frames->size()) return nullptr;
        const data::EncodedImage& png = (*shape.frames)[index];
        if (png.empty()) return nullptr;
        // The last field names the strip table and is always 0 for gates. The PNG's byte count and
        // the bundle hash tie an entry to its picture as well as to its index.
        const Key key{
            command_queue, fit_height, index, size.width, size.height, png.size(), bundle_hash(*snap.bundle), 0};
        {
            std::lock_guard<std::recursive_mutex> lock(mutex_);
            // After a reset the map may hold textures made for a newer state, which this snapshot
            // must not pick up. The key does not contain the state, so the epoch has to tell them
            // apart.
            if (epoch_ == snap.epoch) {
                if (const auto hit = gate_textures_.find(key); hit != gate_textures_.end()) return hit->second;
            }
        }

        auto decoded = decode_frame(command_queue, png);
        if (!decoded) return nullptr;
        auto t = fit_frame(snap, decoded, size, fit_height);
        if (!t) return nullptr;
        const bool wait = default_wait_until_completed.load();
        if (snap.state.flip) t = TextureHolder::Flip(t, FlipMode::horizontal);
        // The defocus is given relative to a reference size and scaled to the real texture. With
        // reference 2000 and a texture of 1000 by 500, the ratios are 2 and 4, so s = 4 and the
        // radius is d / 4. The larger ratio wins, which means the shorter side decides.
        if (snap.state.gate_defocus.value > 0.0f) {
            const float d = snap.state.gate_defocus.mapped(false);
            const float reference = static_cast<float>(shape.state.reference_size);
            const float by_width = reference / static_cast<float>(t->get_width());
            const float by_height = reference / static_cast<float>(t->get_height());
            const float s = std::isnan(by_width) ? by_height : std::max(by_height, by_width);
            FastBlur(t->get_command_queue(), t, t, d / s, 1, wait, "").process();
        }
        const float w = static_cast<float>(t->get_width());
        // Rounds the cut down to a whole texel: a width of 1001 gives 750 / 1001 instead of 0.75.
        // The side strips use x and the top and bottom strips 1 - x, so they meet at the same
        // columns; a width of 1000 splits into 250, 500 and 250.
        const float x = std::floor(0.75f * w) / w;
        auto split = std::make_shared<OverscanSplit>();
        split->desc = t->get_desc();
        split->left_strip = TextureHolder::Crop(t, 0.0f, x, 0.0f, 0.0f);
        split->right_strip = TextureHolder::Crop(t, x, 0.0f, 0.0f, 0.0f);
        split->top_strip = TextureHolder::Crop(t, 1.0f - x, 1.0f - x, 0.0f, 0.75f);
        split->bottom_strip = TextureHolder::Crop(t, 1.0f - x, 1.0f - x, 0.75f, 0.0f);

        std::lock_guard<std::recursive_mutex> lock(mutex_);
        if (epoch_ != snap.epoch) return split;  // reset meanwhile: good for this request only
        // Two threads may miss at the same time and both build this entry. The later one replaces
        // the earlier, and each caller keeps a valid split through its own pointer.
        gate_textures_[key] = split;
        return split;
    } catch (const std::runtime_error& e) {
        log_message(true, "GateCache exception: %s", e.what());
        return nullptr;
    } catch (const std::invalid_argument& e) {
        // std::invalid_argument is not a std::runtime_error, so it needs its own handler. FastBlur
        // throws it for a radius that is negative or not finite.
        log_message(true, "GateCache exception: %s", e.what());
        return nullptr;
    }
}

std::shared_ptr<PerfSplit> gates_cache::make_perf_split(const void* command_queue, const TextureDesc& size,
                                                        bool fit_height, uint64_t index) {
    const Snapshot snap = snapshot();
    if (!snap.bundle) return nullptr;
    // Has to pick the table the same way reset does, since the index was drawn for that table's
    // length.
    const int table = snap.state.perforation_mode == 0 ? 0 : 1;
    const GateItem& strips = table == 0 ? snap.bundle->perforation_a : snap.bundle->perforation_b;
    if (!strips.frames || index >= strips.frames->size()) return nullptr;
    const data::EncodedImage& png = (*strips.frames)[index];
    if (png.empty()) return nullptr;
    const Key key{command_queue, fit_height, index, size.width, size.height, png.size(), bundle_hash(*snap.bundle),
                  table};
    {
        std::lock_guard<std::recursive_mutex> lock(mutex_);
        if (epoch_ == snap.epoch) {
            if (const auto hit = perforation_textures_.find(key); hit != perforation_textures_.end()) {
                return hit->second;
            }
        }
    }

    auto decoded = decode_frame(command_queue, png);
    if (!decoded) return nullptr;
    auto split = std::make_shared<PerfSplit>();
    split->texture = fit_frame(snap, decoded, size, fit_height);
    // A failed fit leaves texture null inside a split that is still stored and returned, so
    // callers have to test the texture as well as the split.
    if (split->texture) {
        FastBlur(split->texture->get_command_queue(), split->texture, split->texture, perforation_blur_radius, 0,
                 default_wait_until_completed.load(), "")
            .process();
    }

    std::lock_guard<std::recursive_mutex> lock(mutex_);
    if (epoch_ != snap.epoch) return split;
    perforation_textures_[key] = split;
    return split;
}

// --- observation -------------------------------------------------------------------

int32_t gates_cache::last_gate_index() const {
    std::lock_guard<std::recursive_mutex> lock(mutex_);
    return last_gate_index_;
}

int32_t gates_cache::last_perforation_index() const {
    std::lock_guard<std::recursive_mutex> lock(mutex_);
    return last_perforation_index_;
}

size_t gates_cache::gate_entry_count() const {
    std::lock_guard<std::recursive_mutex> lock(mutex_);
    return gate_textures_.size();
}

size_t gates_cache::perforation_entry_count() const {
    std::lock_guard<std::recursive_mutex> lock(mutex_);
    return perforation_textures_.size();
}

}  // namespace impl

// --- GateCache ---------------------------------------------------------------------

GateCache make_gates_cache() {
    // Each call makes a cache with its own mutex, maps and state, but all caches draw from the one
    // random engine, so their draws share a sequence.
    return GateCache(std::make_shared<impl::gates_cache>());
}

GateCache& GateCache::instance() {
    static GateCache cache = make_gates_cache();
    return cache;
}

void GateCache::set_bundle(const std::shared_ptr<const OverscanBundleDefinition>& bundle) {
    impl_->set_bundle(bundle);
}

void GateCache::set_state(const states::Overscan& state) {
    impl_->set_state(state);
}

std::shared_ptr<OverscanSplit> GateCache::get_gate(const void* command_queue, const TextureDesc& size,
                                                   bool fit_height) {
    return impl_->get_gate(command_queue, size, fit_height);
}

std::shared_ptr<PerfSplit> GateCache::get_perforation(const void* command_queue, const TextureDesc& size,
                                                      bool fit_height) {
    return impl_->get_perforation(command_queue, size, fit_height);
}

void GateCache::reset() {
    // Goes through the locking variant because the plain reset expects the mutex to be held
    // already.
    impl_->reset_locked();
}

}  // namespace vorlance
