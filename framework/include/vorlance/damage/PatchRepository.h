#pragma once
// The damage patch repository: one patch bundle per kind of damage of the
// catalogue, each holding its kind's default layer, its type ids and all of its
// patch images grouped by pixel area and shuffled once.
//
// Readers get handles, never references into the repository: find() returns a
// PatchBundle by value and a bundle hands out image handles by value, so a
// handle taken before a later load() keeps its bundle and images alive and
// never dangles. load() builds the new bundles before it swaps them in under
// an exclusive lock; lookups take a shared lock and may run on any number of
// render threads.

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <shared_mutex>
#include <vector>

#include "vorlance/damage/PatchCatalogue.h"
#include "vorlance/data/ImageTable.h"
#include "vorlance/state/PatchState.h"

namespace vorlance {

namespace impl {
struct PatchBundleImpl;
}

namespace states {

// One patch image: the encoded PNG exactly as the catalogue's table holds it,
// with the size and channel count the texture input's decoder gives it (read
// from the PNG's header, TextureInput::image_size).
struct PatchImage {
    uint64_t bundle_hash = 0;  // FNV-1a 64 of the id of the bundle's layer
    std::vector<uint8_t> data;
    uint64_t width = 0;
    uint64_t height = 0;
    uint64_t channels = 0;  // of the decoded image converted to RGBA: 4
    int32_t tag = 0;
};

using PatchImageHandle = std::shared_ptr<const PatchImage>;

// The handle of one kind of damage. Copies share the same bundle. A default
// constructed handle is empty; every query on it answers as a bundle without
// images would (no sizes, count 0, empty image handles, a default layer).
class PatchBundle {
public:
    // Draws the 32-bit seed of one size group's shuffle.
    using SeedSource = std::function<uint32_t()>;

    PatchBundle() = default;

    // Builds the bundle: sizes the table's images once in table order, keeps at most
    // max_count images per pixel area, tops every area up to the final
    // max_count (the size of the largest area, when that is smaller) by
    // sizing the table again, and shuffles every area with its own MT19937
    // seeded from `seed` (the operating system's random source when empty).
    // Images the decoder refuses are logged and skipped.
    PatchBundle(const PatchState& state, const data::ImageTable& images, int32_t tag, std::vector<int32_t> types,
                uint64_t max_count, SeedSource seed = {});

    explicit operator bool() const { return impl_ != nullptr; }

    const PatchState& get_state() const;
    std::vector<int32_t> get_types() const;
    // The pixel areas of the size groups, ascending.
    std::vector<uint64_t> get_sizes() const;
    // The number of images of the group of that area; 0 when there is none.
    uint64_t get_count(uint64_t area) const;
    // The image at index modulo the group's size in the group of that area, or
    // an empty handle when the bundle has no group for the area.
    PatchImageHandle get_image(uint64_t area, uint64_t index) const;
    // The number of images every group ended up with.
    uint64_t get_max_count() const;

private:
    std::shared_ptr<const impl::PatchBundleImpl> impl_;
};

}  // namespace states

namespace impl {

struct PatchBundleImpl {
    states::PatchState state;
    std::vector<int32_t> types;
    std::map<uint64_t, std::vector<states::PatchImageHandle>> images;
    std::vector<uint64_t> sizes;
    uint64_t max_count = 0;

    // Sizes the table's images in order and appends each to the group of its
    // pixel area while that group holds fewer than max_count images.
    void add_images(const data::ImageTable& table, int32_t tag);
};

class patch_repo_impl {
public:
    // Rebuilds the repository from patch_definitions(): one bundle per entry
    // (max_count 512) under the FNV-1a 64 hash of its layer's id, the later of
    // two equal ids replacing the earlier. Returns the number of ids.
    uint64_t load();
    // The same from a list of definitions of the caller's.
    uint64_t load(const std::vector<PatchBundleDefinition>& definitions, states::PatchBundle::SeedSource seed = {});

    // An empty request: every id hash in catalogue order. Otherwise the ids,
    // in catalogue order and each once, whose bundle lists one of the types.
    std::vector<uint64_t> select(const std::vector<int32_t>& types) const;
    // The bundle stored under the hash, or an empty handle.
    states::PatchBundle find(uint64_t id_hash) const;
    // The number of distinct bundles held.
    uint64_t bundle_count() const;

private:
    mutable std::shared_mutex mutex_;
    std::vector<uint64_t> ids_;
    std::map<uint64_t, states::PatchBundle> bundles_;
};

}  // namespace impl

// A new repository, loaded from the catalogue.
std::shared_ptr<impl::patch_repo_impl> make_patch_repo();

// The process-wide repository: made by make_patch_repo on first use (a
// thread-safe one-time initialisation) and kept until the process exits.
const std::shared_ptr<impl::patch_repo_impl>& patch_repo();

}  // namespace vorlance
