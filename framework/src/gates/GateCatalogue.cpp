/*
 * Keeps the catalogue of gate definitions under hashed ids and works out how large an overscan
 * frame must be for a given image. The repository is filled by load(), which replaces the whole
 * content in one step under a lock that readers share. The size functions build on each other: the
 * geometry gives a scale, the scale becomes one end of a zoom range, and the zoom gives the width
 * and height, which are checked before they become integers.
 */
#include "vorlance/gates/GateCatalogue.h"

#include <algorithm>
#include <cmath>
#include <mutex>
#include <stdexcept>

#include "vorlance/gates/GatePresets.h"
#include "vorlance/state/Overscan.h"

namespace vorlance {

// The middle of the opening as a fraction of the frame. With x from 780 to 3640 in a frame 4096
// wide it is 2210 / 4096, about 0.54; 0.5 means centred.
math::float2 GateGeometry::center() const {
    return {(corner3.x.get() + corner0.x.get()) * 0.5f / frame_size.x.get(),
            (corner1.y.get() + corner0.y.get()) * 0.5f / frame_size.y.get()};
}

// Unlike center(), this stays in the frame's own units: the same opening is 3640 - 780 = 2860
// wide.
math::float2 GateGeometry::extent() const {
    return {corner3.x.get() - corner0.x.get(), corner1.y.get() - corner0.y.get()};
}

std::shared_ptr<const data::FrameTable> compiled_in_frames(const data::FrameTable& table) {
    // No owner to share: the table is a function-local static of the data
    // library and outlives every definition.
    return std::shared_ptr<const data::FrameTable>(std::shared_ptr<const void>(), &table);
}

const GateItem& OverscanBundleDefinition::find_gate(const std::string& shape_id) const {
    // std::string equality compares length and bytes, so an empty id finds
    // only a shape whose id is empty too.
    const auto it =
        std::find_if(shapes.begin(), shapes.end(), [&](const GateItem& item) { return item.state.id == shape_id; });
    if (it != shapes.end()) return *it;
    const Error error(error_codes::file_not_found, format_error("Gate %s not found: ", shape_id.c_str()));
    throw std::runtime_error(error.message());
}

namespace impl {

uint64_t gate_repo_impl::load() {
    return load(overscan_bundle_definitions());
}

uint64_t gate_repo_impl::load(const std::vector<OverscanBundleDefinition>& definitions) {
    std::vector<uint64_t> ids;
    std::map<uint64_t, std::shared_ptr<const OverscanBundleDefinition>> bundles;
    for (const auto& definition : definitions) {
        const uint64_t key = fnv1a64(definition.id);
        // When two ids hash alike the later definition wins here, while ids keeps both entries, so
        // the returned count can exceed bundle_count().
        bundles.insert_or_assign(key, std::make_shared<const OverscanBundleDefinition>(definition));
        ids.push_back(key);
    }
    // Everything is built before the lock is taken, so readers wait only for the swaps. The old
    // content now sits in the locals, which are destroyed after the lock is released.
    std::unique_lock lock(mutex_);
    ids_.swap(ids);
    bundles_.swap(bundles);
    return ids_.size();
}

// Null for an unknown key. The returned pointer keeps its definition alive even if a later load()
// replaces the catalogue.
std::shared_ptr<const OverscanBundleDefinition> gate_repo_impl::get(uint64_t key) const {
    std::shared_lock lock(mutex_);
    const auto it = bundles_.find(key);
    return it == bundles_.end() ? nullptr : it->second;
}

std::vector<uint64_t> gate_repo_impl::ids() const {
    std::shared_lock lock(mutex_);
    return ids_;
}

uint64_t gate_repo_impl::bundle_count() const {
    std::shared_lock lock(mutex_);
    return bundles_.size();
}

}  // namespace impl

std::shared_ptr<impl::gate_repo_impl> make_gate_repo() {
    auto repo = std::make_shared<impl::gate_repo_impl>();
    repo->load();
    return repo;
}

const std::shared_ptr<impl::gate_repo_impl>& gate_repo() {
    static const std::shared_ptr<impl::gate_repo_impl> repo = make_gate_repo();
    return repo;
}

float compute_overscan_scale(const OverscanBundleDefinition& definition, ImageSize image, ImageSize frame) {
    const float image_width = static_cast<float>(image.width);
    const float image_height = static_cast<float>(image.height);
    const float s = image_width / static_cast<float>(frame.width);
    const math::float2 extent = definition.geometry.extent();
    const math::float2 center = definition.geometry.center();
    // The larger ratio makes the opening cover the image on both axes. For an opening of 2860 by
    // 2154, a frame 4096 wide and an image of 1920 by 1080, s is 0.469 and the ratios are about
    // 1.07 and 1.43, so fit is 1.43.
    const float fit = std::max(image_height / (extent.y.get() * s), image_width / (extent.x.get() * s));
    // An opening off the centre needs more room: a centre at 0.54 gives 1 + sqrt(0.04), about 1.2,
    // while a centred one gives 1.
    const float margin =
        std::max(1.f + std::sqrt(std::fabs(center.y.get() - 0.5f)), 1.f + std::sqrt(std::fabs(center.x.get() - 0.5f)));
    return margin * fit;
}

float compute_overscan_zoom(const OverscanBundleDefinition& definition, const states::Overscan& overscan,
                            ImageSize image, ImageSize frame) {
    const float k = compute_overscan_scale(definition, image, frame);
    const states::Range zoom{overscan.scale.value, overscan.scale.min, overscan.scale.max, 1.f, k};
    return zoom.mapped(false);
}

float compute_overscan_inverse_zoom(const OverscanBundleDefinition& definition, const states::Overscan& overscan,
                                    ImageSize image, ImageSize frame) {
    const float k = compute_overscan_scale(definition, image, frame);
    float x = 1.f;
    // A scale that is zero, negative or NaN leaves x at 1. Otherwise x is the smaller of k and 1 /
    // k, so 2 and 0.5 both give 0.5.
    if (k > 0.f) {
        const float y = 1.f / k;
        x = y > 1.f ? 1.f / y : y;
    }
    const states::Range zoom{overscan.lens_zoom.value, overscan.lens_zoom.min, overscan.lens_zoom.max, 1.f, x};
    return zoom.mapped(true);
}

namespace {

// A side computed in single precision, made an integer only when it is a
// finite number of at least one pixel; larger sides are capped.
Result<uint64_t> to_side(float side, const char* what) {
    if (!std::isfinite(side) || !(side >= 1.f))
        return fail(error_codes::size_precondition,
                    format_error("Overscan frame %s %g is not a usable size", what, static_cast<double>(side)));
    // Capped before the cast, since converting a float too large for the integer type is
    // undefined. Each side is capped alone, so the aspect ratio can change.
    const float capped = std::min(side, static_cast<float>(max_overscan_size));
    return static_cast<uint64_t>(std::floor(capped));
}

}  // namespace

Result<ImageSize> compute_overscan_size(const OverscanBundleDefinition& definition, const states::Overscan& overscan,
                                        ImageSize image, ImageSize frame, bool fit_height) {
    const float image_width = static_cast<float>(image.width);
    const float image_height = static_cast<float>(image.height);
    const float frame_width = static_cast<float>(frame.width);
    const float frame_height = static_cast<float>(frame.height);
    float width = 0.f;
    float height = 0.f;
    // Here the overscan settings play no part: an image height of 1080 with a frame of 4096 by
    // 2254 gives 1962 by 1080. A frame side of zero ends as a zero, infinite or NaN side in either
    // branch, which to_side() refuses.
    if (fit_height) {
        width = (image_height / frame_height) * frame_width;
        height = image_height;
    } else {
        const float z = compute_overscan_zoom(definition, overscan, image, frame);
        height = (image_width / frame_width) * frame_height * z;
        width = image_width * z;
    }
    const auto w = to_side(width, "width");
    if (!w) return fail(w.error());
    const auto h = to_side(height, "height");
    if (!h) return fail(h.error());
    return ImageSize{*w, *h};
}

}  // namespace vorlance
