#pragma once
// The gate cache: hands the overscan pass a film gate frame cut into its four
// border pieces and the perforation strips beside it, decoded from the
// compiled-in frames, fitted to the picture, mirrored, defocused and blurred on
// the GPU once per frame and size, and kept until the gate format or the
// overscan settings change.
//
// Every request draws its frame at random from its table, so gate and
// perforations change from render to render: a request never repeats the
// frame its kind handed out last when the table holds two or more, and a
// static gate keeps the first frame drawn after a reset.
//
// The catalogue (vorlance/gates) stays free of the GPU; the cache that turns
// its frames into textures lives with the overscan's kernels.
//
// One process-wide cache (GateCache::instance()) is shared by every render
// thread; its state sits under one recursive mutex, and the GPU work of a
// request runs outside it on a snapshot of that state. A snapshot taken before
// a reset builds a result for its own request but does not store it.
//
//   auto& cache = GateCache::instance();
//   cache.set_bundle(bundle);
//   cache.set_state(overscan);
//   auto split = cache.get_gate(queue, picture->get_desc(), false);

#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <random>
#include <tuple>

#include "vorlance/gates/GateCatalogue.h"
#include "vorlance/gpu/QueueRelease.h"
#include "vorlance/gpu/Texture.h"
#include "vorlance/gpu/TextureDesc.h"
#include "vorlance/state/Overscan.h"

namespace vorlance {

// One prepared gate frame: the description of the whole frame and its four
// border pieces (the outer quarters of the width at full height, left and
// right, and the middle half of the width in the outer quarters of the height,
// top and bottom). The middle is not kept.
struct OverscanSplit {
    TextureDesc desc;
    std::shared_ptr<TextureHolder> left_strip;
    std::shared_ptr<TextureHolder> right_strip;
    std::shared_ptr<TextureHolder> top_strip;
    std::shared_ptr<TextureHolder> bottom_strip;
};

// One prepared perforation strip.
struct PerfSplit {
    std::shared_ptr<TextureHolder> texture;
};

// The engine the gate cache draws its frames from: a 64-bit Mersenne Twister
// seeded once from the platform's random device, behind a lock of its own.
class GateRandomEngine {
public:
    static GateRandomEngine& instance();
    // Replaces the seed: a test that seeds it gets the same frames every run.
    void seed(uint64_t value);
    int32_t draw(std::uniform_int_distribution<int32_t>& distribution);

private:
    GateRandomEngine();
    std::mutex mutex_;
    std::mt19937_64 engine_;
};

namespace impl {

class gates_cache {
public:
    using Distribution = std::uniform_int_distribution<int32_t>;

    void set_bundle(const std::shared_ptr<const OverscanBundleDefinition>& bundle);
    void set_state(const states::Overscan& state);
    std::shared_ptr<OverscanSplit> get_gate(const void* command_queue, const TextureDesc& size, bool fit_height);
    std::shared_ptr<PerfSplit> get_perforation(const void* command_queue, const TextureDesc& size, bool fit_height);
    // Takes the mutex and resets.
    void reset_locked();

    // The last indices handed out, and the number of stored entries.
    int32_t last_gate_index() const;
    int32_t last_perforation_index() const;
    size_t gate_entry_count() const;
    size_t perforation_entry_count() const;

private:
    // What a request works from, copied under the mutex.
    struct Snapshot {
        std::shared_ptr<const OverscanBundleDefinition> bundle;
        states::Overscan state;
        uint64_t epoch = 0;
    };
    // queue, fit_height, frame index, width, height, PNG length, bundle id hash,
    // and for strips which table (0 the first, 1 the second).
    using Key = std::tuple<const void*, bool, uint64_t, uint64_t, uint64_t, uint64_t, uint64_t, int>;

    // The caller holds the mutex.
    void reset();
    // The prepared frames of a released queue go (vorlance/gpu/QueueRelease.h):
    // a later queue at its address prepares its own.
    void drop(const void* command_queue);
    Snapshot snapshot() const;
    std::shared_ptr<OverscanSplit> make_gate_split(const void* command_queue, const TextureDesc& size, bool fit_height,
                                                   uint64_t index);
    std::shared_ptr<PerfSplit> make_perf_split(const void* command_queue, const TextureDesc& size, bool fit_height,
                                               uint64_t index);
    static std::shared_ptr<TextureHolder> fit_frame(const Snapshot& snapshot,
                                                    const std::shared_ptr<TextureHolder>& texture,
                                                    const TextureDesc& size, bool fit_height);

    std::shared_ptr<const OverscanBundleDefinition> bundle_;
    states::Overscan overscan_state_;
    std::map<Key, std::shared_ptr<OverscanSplit>> gate_textures_;
    std::map<Key, std::shared_ptr<PerfSplit>> perforation_textures_;
    mutable std::recursive_mutex mutex_;
    std::shared_ptr<Distribution> gate_distribution_;
    std::shared_ptr<Distribution> perforation_distribution_;
    int32_t last_gate_index_ = -1;
    int32_t last_perforation_index_ = 0;
    uint64_t epoch_ = 0;  // counts resets
    // Last, so that no notice reaches a cache being destroyed.
    QueueReleaseSubscription release_ =
        subscribe_queue_release([this](const void* command_queue) { drop(command_queue); });
};

}  // namespace impl

// A handle on a gate cache; copies share one cache.
class GateCache {
public:
    // The process-wide cache, made on first use.
    static GateCache& instance();

    // The bundle the overscan names; an empty pointer means no bundle (every
    // request then gives nothing). A bundle of the held id changes nothing.
    void set_bundle(const std::shared_ptr<const OverscanBundleDefinition>& bundle);
    // The overscan settings; equal ones (states::Overscan::operator==) change nothing.
    void set_state(const states::Overscan& state);
    // Empty when there is no bundle, no frame or a frame that does not decode.
    std::shared_ptr<OverscanSplit> get_gate(const void* command_queue, const TextureDesc& size, bool fit_height);
    std::shared_ptr<PerfSplit> get_perforation(const void* command_queue, const TextureDesc& size, bool fit_height);
    // Drops every prepared frame and starts the frame choices anew.
    void reset();

    const std::shared_ptr<impl::gates_cache>& get_impl() const { return impl_; }

private:
    friend GateCache make_gates_cache();
    explicit GateCache(std::shared_ptr<impl::gates_cache> impl) : impl_(std::move(impl)) {}
    std::shared_ptr<impl::gates_cache> impl_;
};

// A new, separate cache: no bundle, default overscan settings.
GateCache make_gates_cache();

}  // namespace vorlance
