#pragma once
// The film gate catalogue: one OverscanBundleDefinition per film gate format
// (its id and caption, the geometry of the gate opening inside its frame
// images, the gate shapes that can be chosen for it and its two perforation
// strips), held under the FNV-1a 64-bit hash of the format id, and the
// arithmetic that derives the picture's zoom and a frame image's size from a
// format's geometry, the picture size and the overscan state.
//
// The formats themselves are in GatePresets.h. Readers get shared pointers to
// definitions that are never changed, so a definition taken before a later
// load() stays valid; load() swaps the new content in under an exclusive lock
// and lookups take a shared one.

#include <cstdint>
#include <map>
#include <memory>
#include <shared_mutex>
#include <string>
#include <vector>

#include "vorlance/data/GateFrames.h"
#include "vorlance/foundation/Error.h"
#include "vorlance/foundation/Hash.h"
#include "vorlance/foundation/Math.h"
#include "vorlance/state/Overscan.h"
#include "vorlance/state/PatchState.h"

namespace vorlance {

namespace states {
class Overscan;
}

// The frame size and the gate opening of a format's frame images, in pixels,
// x along an image row and y along an image column. The opening is the
// axis-aligned rectangle spanned by the corners; only corner0, corner1 and
// corner3 enter a computation.
struct GateGeometry {
    math::float2 frame_size;
    math::float2 corner0;  // smallest x, smallest y
    math::float2 corner1;  // smallest x, largest y
    math::float2 corner2;  // largest x, largest y
    math::float2 corner3;  // largest x, smallest y

    // The centre of the opening as a fraction of the frame size: a centred
    // opening gives (0.5, 0.5).
    math::float2 center() const;
    // Width and height of the opening in pixels.
    math::float2 extent() const;
};

// One gate shape or one perforation strip of a format.
struct GateItem {
    // enabled, name and id (which find_gate matches); every other field keeps
    // its PatchState default, of which the gate cache reads reference_size.
    states::PatchState state;
    // The item's frames. Copies of an item, and of the definition that holds
    // it, share the table and keep it alive: the gate cache holds on to the
    // definition it was last given, which may outlive the catalogue entry (or
    // a caller's own table) it was copied from.
    std::shared_ptr<const data::FrameTable> frames;
    bool left = false;      // perforation_a: a strip on the left edge of the frame
    bool right = false;     // perforation_a: a strip on the right edge
    float parameter = 0.f;  // carried, read by nothing
};

// A handle on a compiled-in table, which lives until the process exits.
std::shared_ptr<const data::FrameTable> compiled_in_frames(const data::FrameTable& table);

struct OverscanBundleDefinition {
    std::string id;       // e.g. "film_gates_super_8mm_133"
    std::string caption;  // e.g. "Super 8mm 1.33:1"
    std::vector<int32_t> tags;
    float aspect_ratio = 0.f;  // carried, read by nothing
    GateGeometry geometry;
    std::vector<GateItem> shapes;
    GateItem perforation_a;            // perforation mode 0
    GateItem perforation_b;            // perforation mode 1; mode 2 shows none
    float perforation_exposure = 0.f;  // stops added to the overscan exposure

    // The first shape whose id equals shape_id byte for byte (letter case
    // counts). Throws std::runtime_error "Vorlance error: Gate <id> not found: "
    // (the text of an Error 602) when there is none.
    const GateItem& find_gate(const std::string& shape_id) const;
};

namespace impl {

class gate_repo_impl {
public:
    // Rebuilds the catalogue from overscan_bundle_definitions(); returns the
    // number of ids.
    uint64_t load();
    // The same from a list of definitions of the caller's: every definition is
    // listed in ids() in order, and of two with the same id the later one is
    // stored.
    uint64_t load(const std::vector<OverscanBundleDefinition>& definitions);

    // The definition stored under the key, or an empty pointer.
    std::shared_ptr<const OverscanBundleDefinition> get(uint64_t key) const;
    // The key of every loaded definition, in load order.
    std::vector<uint64_t> ids() const;
    uint64_t bundle_count() const;

private:
    mutable std::shared_mutex mutex_;
    std::vector<uint64_t> ids_;
    std::map<uint64_t, std::shared_ptr<const OverscanBundleDefinition>> bundles_;
};

}  // namespace impl

// A new catalogue, loaded from the presets.
std::shared_ptr<impl::gate_repo_impl> make_gate_repo();

// The process-wide catalogue: made by make_gate_repo on first use (a
// thread-safe one-time initialisation) and kept until the process exits.
const std::shared_ptr<impl::gate_repo_impl>& gate_repo();

// The key of the default gate of a look state, states::default_gate_id
// ("film_gates_academy_super_35mm_137"): 0xd9a3f37f44b90a02.
constexpr uint64_t default_gate_id_hash() {
    return fnv1a64(states::default_gate_id);
}

// The width and height of an image in pixels: what the overscan arithmetic
// reads of a description. The forms taking a description (a TextureDesc of the
// GPU library, or any record with width and height) read only these two and
// give the rest of the frame's description back unchanged.
struct ImageSize {
    uint64_t width = 0;
    uint64_t height = 0;
};

template <class Description>
ImageSize size_of(const Description& description) {
    return ImageSize{static_cast<uint64_t>(description.width), static_cast<uint64_t>(description.height)};
}

// The factor by which the opening, scaled to the picture's width, must grow to
// cover the picture, enlarged again for an opening off the frame's centre.
float compute_overscan_scale(const OverscanBundleDefinition& definition, ImageSize image, ImageSize frame);
// 1 + (k - 1) * (value - min) / (max - min) of the overscan scale, with k the
// overscan scale above.
float compute_overscan_zoom(const OverscanBundleDefinition& definition, const states::Overscan& overscan,
                            ImageSize image, ImageSize frame);
// The lens zoom mapped inverted onto 1..min(k, 1/k) (1..1 when k <= 0).
float compute_overscan_inverse_zoom(const OverscanBundleDefinition& definition, const states::Overscan& overscan,
                                    ImageSize image, ImageSize frame);

// Sides of a frame image beyond this are capped to it.
inline constexpr uint64_t max_overscan_size = 32768;

// The size a frame image takes for the picture `image`: with fit_height the
// frame scaled to the picture's height, else scaled to the picture's width
// times the overscan zoom. A state whose ranges make the size infinite, NaN,
// negative or zero (a scale range whose min equals its max, say) gives Error
// 603 instead; a side larger than max_overscan_size is capped to it.
Result<ImageSize> compute_overscan_size(const OverscanBundleDefinition& definition, const states::Overscan& overscan,
                                        ImageSize image, ImageSize frame, bool fit_height);

template <class Description>
float compute_overscan_scale(const OverscanBundleDefinition& definition, const Description& image,
                             const Description& frame) {
    return compute_overscan_scale(definition, size_of(image), size_of(frame));
}

template <class Description>
float compute_overscan_zoom(const OverscanBundleDefinition& definition, const states::Overscan& overscan,
                            const Description& image, const Description& frame) {
    return compute_overscan_zoom(definition, overscan, size_of(image), size_of(frame));
}

template <class Description>
float compute_overscan_inverse_zoom(const OverscanBundleDefinition& definition, const states::Overscan& overscan,
                                    const Description& image, const Description& frame) {
    return compute_overscan_inverse_zoom(definition, overscan, size_of(image), size_of(frame));
}

// `frame` with its width and height replaced by the fitted size.
template <class Description>
Result<Description> compute_overscan_size(const OverscanBundleDefinition& definition, const states::Overscan& overscan,
                                          const Description& image, const Description& frame, bool fit_height) {
    const Result<ImageSize> size =
        compute_overscan_size(definition, overscan, size_of(image), size_of(frame), fit_height);
    if (!size) return fail(size.error());
    Description fitted = frame;
    fitted.width = size->width;
    fitted.height = size->height;
    return fitted;
}

}  // namespace vorlance
