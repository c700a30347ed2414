/*
 * Groups the damage images of each layer into a bundle and hands bundles out by the hash of the
 * layer's id. Loading builds the bundles in full, with images grouped by pixel area, short groups
 * filled up and each group shuffled, and then swaps them in under a lock. Callers pick ids with
 * select, fetch a bundle with find, and ask it for an image by area and index.
 */
#include "vorlance/damage/PatchRepository.h"

#include <algorithm>
#include <mutex>
#include <random>
#include <string>
#include <utility>

#include "vorlance/foundation/Error.h"
#include "vorlance/foundation/Hash.h"
#include "vorlance/foundation/Log.h"
#include "vorlance/gpu/TextureInput.h"

namespace vorlance {

namespace {

const states::PatchState& empty_layer() {
    static const states::PatchState layer;
    return layer;
}

}  // namespace

// Appends to the groups on each call, so the constructor can call it again to fill short ones. A
// repeated image becomes a new PatchImage with its own address, which the texture cache, keyed by
// address, treats as a separate image.
void impl::PatchBundleImpl::add_images(const data::ImageTable& table, int32_t tag) {
    const uint64_t bundle_hash = fnv1a64(state.id);
    for (const auto& encoded : table) {
        // The size as the texture input's decoder reports it for 32-bit float
        // pixels; the header of the compiled-in PNGs tells it without a decode.
        size_t width = 0;
        size_t height = 0;
        size_t channels = 0;
        if (const Error error =
                vorlance::TextureInput::image_size(encoded, TextureDesc::rgba32float, width, height, channels)) {
            log_message(true, "PatchControllerImpl error: %s", error.message().c_str());
            continue;
        }
        // Groups go by area, not shape: 200 x 100 and 100 x 200 both land under 20000. The
        // widening keeps the product in 64 bits where size_t is narrower.
        auto& group = images[uint64_t{width} * height];
        if (group.size() >= max_count) continue;
        auto image = std::make_shared<states::PatchImage>();
        image->bundle_hash = bundle_hash;
        image->data = encoded;
        image->width = width;
        image->height = height;
        image->channels = channels;
        image->tag = tag;
        group.push_back(std::move(image));
    }
}

namespace states {

PatchBundle::PatchBundle(const PatchState& state, const data::ImageTable& table, int32_t tag,
                         std::vector<int32_t> types, uint64_t max_count, SeedSource seed) {
    auto bundle = std::make_shared<impl::PatchBundleImpl>();
    bundle->state = state;
    bundle->types = std::move(types);
    bundle->max_count = max_count;

    bundle->add_images(table, tag);

    // max_count first caps the groups, then drops to the size of the largest one. With groups of 5
    // and 3 and a cap of 512 it becomes 5; the next pass skips the full group and repeats two
    // images in the other. If nothing decoded it is 0.
    uint64_t largest = 0;
    for (const auto& [area, group] : bundle->images) largest = std::max<uint64_t>(largest, group.size());
    bundle->max_count = std::min(bundle->max_count, largest);

    // Top the smaller groups up by repeating their images in table order. Each
    // pass adds at least one image to every short group, since every group
    // holds an image that decoded; the check on progress only guards against a
    // table whose images stop decoding between passes.
    const auto short_groups = [&] {
        return std::any_of(bundle->images.begin(), bundle->images.end(),
                           [&](const auto& entry) { return entry.second.size() < bundle->max_count; });
    };
    while (!bundle->images.empty() && short_groups()) {
        uint64_t before = 0;
        for (const auto& [area, group] : bundle->images) before += group.size();
        bundle->add_images(table, tag);
        uint64_t after = 0;
        for (const auto& [area, group] : bundle->images) after += group.size();
        if (after == before) break;
    }

    std::random_device device;
    for (auto& [area, group] : bundle->images) {
        // A given seed source is asked once per group, which makes the shuffle repeatable with the
        // same standard library. Without one the order differs from run to run.
        std::mt19937 generator(seed ? seed() : static_cast<uint32_t>(device()));
        // Fisher-Yates from the front: position i swaps with a uniform j in 0..i.
        for (std::size_t i = 1; i < group.size(); ++i) {
            std::uniform_int_distribution<std::size_t> pick(0, i);
            const std::size_t j = pick(generator);
            if (j != i) std::swap(group[i], group[j]);
        }
        bundle->sizes.push_back(area);
    }
    // Stored only when complete; the getters below just read it, so copies of a bundle can share
    // it without a lock.
    impl_ = std::move(bundle);
}

// The reference points into the shared data and lasts only while some copy of the bundle does, so
// keep the result of find in a variable before calling this on it.
const PatchState& PatchBundle::get_state() const {
    return impl_ ? impl_->state : empty_layer();
}

std::vector<int32_t> PatchBundle::get_types() const {
    return impl_ ? impl_->types : std::vector<int32_t>{};
}

std::vector<uint64_t> PatchBundle::get_sizes() const {
    return impl_ ? impl_->sizes : std::vector<uint64_t>{};
}

uint64_t PatchBundle::get_count(uint64_t area) const {
    if (!impl_) return 0;
    const auto it = impl_->images.find(area);
    return it == impl_->images.end() ? 0 : it->second.size();
}

PatchImageHandle PatchBundle::get_image(uint64_t area, uint64_t index) const {
    if (!impl_) return {};
    const auto it = impl_->images.find(area);
    if (it == impl_->images.end() || it->second.empty()) return {};
    // The index wraps round: with 5 images, index 7 gives image 2. The check for an empty group
    // above also prevents a division by zero here.
    return it->second[index % it->second.size()];
}

uint64_t PatchBundle::get_max_count() const {
    return impl_ ? impl_->max_count : 0;
}

}  // namespace states

namespace impl {

uint64_t patch_repo_impl::load() {
    return load(patch_definitions());
}

uint64_t patch_repo_impl::load(const std::vector<PatchBundleDefinition>& definitions,
                               states::PatchBundle::SeedSource seed) {
    std::vector<uint64_t> ids;
    std::map<uint64_t, states::PatchBundle> bundles;
    for (const auto& definition : definitions) {
        states::PatchBundle bundle(definition.state, definition.images.get(), definition.tag, definition.types, 512,
                                   seed);
        const uint64_t hash = fnv1a64(definition.state.id);
        // A repeated id replaces the earlier bundle but is listed again in `ids`, so the return
        // value counts definitions while bundle_count counts distinct ids.
        bundles.insert_or_assign(hash, std::move(bundle));
        ids.push_back(hash);
    }
    // The new set is built before the lock is taken, so readers wait only for the swap, and an
    // exception while building leaves the old set in place. The old contents move into the locals
    // and are freed after the lock is released.
    std::unique_lock lock(mutex_);
    ids_.swap(ids);
    bundles_.swap(bundles);
    return ids_.size();
}

// An empty list means no filter. Otherwise one shared type is enough: asking for {1, 7} selects a
// bundle with types {0, 1}. Ids come back in load order.
std::vector<uint64_t> patch_repo_impl::select(const std::vector<int32_t>& types) const {
    std::shared_lock lock(mutex_);
    if (types.empty()) return ids_;
    std::vector<uint64_t> selected;
    for (const uint64_t id : ids_) {
        const auto it = bundles_.find(id);
        if (it == bundles_.end()) continue;
        const auto bundle_types = it->second.get_types();
        const bool wanted = std::any_of(types.begin(), types.end(), [&](int32_t type) {
            return std::find(bundle_types.begin(), bundle_types.end(), type) != bundle_types.end();
        });
        if (wanted) selected.push_back(id);
    }
    return selected;
}

// Returns a copy that shares the images, so it stays usable after a later load. An unknown hash,
// or one that a load removed since select, gives an empty bundle with counts of 0 and empty image
// handles.
states::PatchBundle patch_repo_impl::find(uint64_t id_hash) const {
    std::shared_lock lock(mutex_);
    const auto it = bundles_.find(id_hash);
    return it == bundles_.end() ? states::PatchBundle{} : it->second;
}

uint64_t patch_repo_impl::bundle_count() const {
    std::shared_lock lock(mutex_);
    return bundles_.size();
}

}  // namespace impl

std::shared_ptr<impl::patch_repo_impl> make_patch_repo() {
    auto repo = std::make_shared<impl::patch_repo_impl>();
    repo->load();
    return repo;
}

// The first call loads the catalogue, and later calls share that repository with the image order
// drawn then.
const std::shared_ptr<impl::patch_repo_impl>& patch_repo() {
    static const std::shared_ptr<impl::patch_repo_impl> repo = make_patch_repo();
    return repo;
}

}  // namespace vorlance
