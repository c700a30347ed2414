/*
 * Compute kernels that lay one texture over another, plus process-wide caches that decode the
 * embedded legend images per command queue. An overlay is resampled to fit when the overlay or
 * destination changes, so drawing only binds the fitted texture with its opacity, flips and
 * offset. The false-colour kernel builds on this: it picks a legend variant by destination width,
 * takes the images from the caches, and runs gradient, palette and scale passes in that order. A
 * legend that cannot be obtained comes back as null, and the remaining passes run without it.
 */
#include "vorlance/image/ViewerOverlays.h"

#include <algorithm>
#include <cmath>
#include <exception>
#include <stdexcept>

#include "vorlance/data/LegendImages.h"
#include "vorlance/foundation/BuiltinData.h"
#include "vorlance/foundation/Log.h"
#include "vorlance/framework/shaders/shared/ViewerOverlaysParams"
#include "vorlance/gpu/MemoryHolder.h"
#include "vorlance/image/ResampleKernel.h"

namespace vorlance {

const std::string OverlayKernel::kernel_name = "kernel_overlay_image";
const std::string FalseColorsKernel::color_kernel_name = "kernel_falseColor";
const std::string ClippingColorsKernel::kernel_name = "kernel_clipping_colors";
const std::string ViewportOverlayKernel::kernel_name = "kernel_vorlance_viewport_overlay";

// --- OverlayKernel ---------------------------------------------------------

OverlayKernel::OverlayKernel(const void* command_queue, const std::shared_ptr<TextureHolder>& source,
                             const std::shared_ptr<TextureHolder>& destination,
                             const std::shared_ptr<TextureHolder>& overlay, Options options, int interpolation,
                             bool wait_until_completed, const std::string& library_path)
    : Kernel(command_queue, kernel_name, source, destination, wait_until_completed, library_path),
      overlay_(overlay),
      interpolation_(interpolation),
      options_(options) {
    // Fits at once, so constructing with both a destination and an overlay already runs a
    // resampling pass on the queue. With either missing, the fit waits for set_overlay or
    // set_destination.
    update_overlay();
}

OverlayKernel::~OverlayKernel() = default;

void OverlayKernel::set_overlay(const std::shared_ptr<TextureHolder>& overlay) {
    overlay_ = overlay;
    // Drop the old fit first: update_overlay returns early on a null overlay or destination, and
    // process() would then go on drawing the previous overlay.
    fitted_.reset();
    update_overlay();
}

// Scales the overlay by the largest factor that keeps it inside the destination, so its
// proportions hold, and centres it along the other axis. A 1024x128 overlay on a 1920x1080
// destination gives f = min(1.875, 8.4375) = 1.875, hence a 1920x240 fit at offset (0, 420). With
// a null overlay or destination, fitted_ and offset_ stay as they were.
void OverlayKernel::update_overlay() {
    const auto& destination = get_destination();
    if (!destination || !overlay_) return;
    const float wd = static_cast<float>(destination->get_width());
    const float hd = static_cast<float>(destination->get_height());
    const float wo = static_cast<float>(overlay_->get_width());
    const float ho = static_cast<float>(overlay_->get_height());
    const float f = std::min(wd / wo, hd / ho);
    TextureDesc desc = overlay_->get_desc();
    desc.width = static_cast<size_t>(std::floor(wo * f));
    desc.height = static_cast<size_t>(std::floor(ho * f));
    // A very thin overlay can round down to nothing: 4000x1 on 1000x1000 gives f = 0.25 and a
    // height of floor(0.25) = 0. No texture is made then, and process() treats the overlay as
    // absent.
    if (desc.width == 0 || desc.height == 0) {
        fitted_.reset();
        return;
    }
    fitted_ = TextureHolder::Make(get_command_queue(), desc);
    ResampleKernel(get_command_queue(), overlay_, fitted_, interpolation_, get_wait_completed(), "").process();
    // An overlay that fills the width is centred vertically, otherwise horizontally: 400x400 on
    // 1000x500 becomes 500x500 and starts at x = 250.
    if (desc.width == destination->get_width()) {
        offset_ = {0.0f, (hd - static_cast<float>(desc.height)) / 2.0f};
    } else {
        offset_ = {(wd - static_cast<float>(desc.width)) / 2.0f, 0.0f};
    }
}

void OverlayKernel::process() {
    if (fitted_) {
        Kernel::process();
        return;
    }
    // Nothing to lay over: the picture as it is.
    const auto& source = get_source();
    const auto& destination = get_destination();
    // When source and destination are the same texture the result is already in place, so no copy
    // is run.
    if (source && destination && source != destination) {
        PassKernel(get_command_queue(), source, destination, get_wait_completed(), "").process();
    }
}

void OverlayKernel::setup(CommandEncoder& encoder) {
    if (!fitted_) return;
    encoder.set(fitted_, VRLN_OverlayImage_overlay);
    encoder.set(options_.opacity, VRLN_OverlayImage_opacity);
    encoder.set(options_.is_h_flipped, VRLN_OverlayImage_is_h_flipped);
    encoder.set(options_.is_v_flipped, VRLN_OverlayImage_is_v_flipped);
    encoder.set(offset_, VRLN_OverlayImage_offset);
}

void OverlayKernel::set_destination(const std::shared_ptr<TextureHolder>& destination) {
    // The base must store the new destination first, because update_overlay reads it back through
    // get_destination() to measure it.
    Kernel::set_destination(destination);
    update_overlay();
}

// --- FalseColorsKernel ------------------------------------------------------

namespace {

// The legend options every false-colour kernel uses, from the process-wide
// orientation code.
OverlayKernel::Options legend_options() {
    // Both flags compare the same code, so at most one flip is set, and other values leave the
    // legend unflipped. Kernels keep the options they were built with, so a later change of the
    // code affects only kernels made afterwards.
    const int code = legend_orientation_code();
    return OverlayKernel::Options{1.0f, code == 999, code == 1000};
}

// The palette, read once per process.
const std::vector<float>& palette_floats() {
    static const std::vector<float> palette = false_color_palette();
    return palette;
}

constexpr int bicubic = 1;

}  // namespace

// The base and scale_ both start with a null overlay, so nothing is fitted until load_legends
// supplies the images. That needs a destination; without one, loading waits for set_destination.
FalseColorsKernel::FalseColorsKernel(const void* command_queue, Options options,
                                     const std::shared_ptr<TextureHolder>& source,
                                     const std::shared_ptr<TextureHolder>& destination, bool wait_until_completed,
                                     const std::string& library_path)
    : OverlayKernel(command_queue, source, destination, nullptr, legend_options(), bicubic, wait_until_completed,
                    library_path),
      show_overlay_(options.show_overlay) {
    color_ = std::make_shared<Kernel>(command_queue, color_kernel_name, destination, destination, wait_until_completed,
                                      library_path);
    scale_ = std::make_shared<OverlayKernel>(command_queue, destination, destination, nullptr, legend_options(),
                                             bicubic, wait_until_completed, library_path);
    const auto& palette = palette_floats();
    // Three floats make one palette entry, so 768 floats give 256 levels.
    levels_ = static_cast<int>(palette.size() / 3);
    palette_ = MemoryHolder::Make(command_queue, palette.data(), palette.size() * sizeof(float));
    // The handler captures its own copies of the palette handle and the level count instead of
    // this, so it does not depend on the kernel's members when it runs.
    color_->setup_handler = [palette = palette_, levels = levels_](CommandEncoder& encoder) {
        encoder.set(palette, VRLN_FalseColor_color_map);
        encoder.set(levels, VRLN_FalseColor_levels);
        return CommandEncoder::Size{};
    };
    if (destination) load_legends();
}

FalseColorsKernel::FalseColorsKernel(const void* command_queue, const std::shared_ptr<TextureHolder>& source,
                                     const std::shared_ptr<TextureHolder>& destination, bool wait_until_completed,
                                     const std::string& library_path)
    : FalseColorsKernel(command_queue, Options{}, source, destination, wait_until_completed, library_path) {}

FalseColorsKernel::~FalseColorsKernel() = default;

// Requires a non-null destination, since its size is read directly. set_overlay refits the
// gradient to that destination, and legend_size_ records the size the fit belongs to, which
// set_destination later compares. A null image from the cache clears the fit, and process() then
// leaves out that legend.
void FalseColorsKernel::load_legends() {
    const int variant = select_overlay_variant(get_destination());
    set_overlay(overlay::false_color_gradient_image::instance().get(get_command_queue(), variant));
    legend_size_ = {get_destination()->get_width(), get_destination()->get_height()};
    scale_->set_overlay(overlay::false_color_scale_image::instance().get(get_command_queue(), variant));
}

void FalseColorsKernel::set_destination(const std::shared_ptr<TextureHolder>& destination) {
    // The gradient is fitted once per destination size; a chain that hands
    // the same texture (or one of the same size) every frame pays nothing.
    if (destination && get_fitted_overlay() && destination->get_width() == legend_size_.first &&
        destination->get_height() == legend_size_.second) {
        // Calls the Kernel version on purpose: the OverlayKernel one would resample the gradient
        // again although the existing fit and offset still apply.
        Kernel::set_destination(destination);
        return;
    }
    // A new width can call for another legend variant, so the images are fetched again, and only
    // after the new destination is stored, because load_legends reads it back.
    OverlayKernel::set_destination(destination);
    if (destination) load_legends();
}

// The gradient goes down before the palette pass, so it is recoloured together with the picture
// and shows the mapping; the scale is drawn afterwards and keeps its own colours. Without a
// gradient nothing has been written to the destination yet, so the palette pass reads the source
// instead.
void FalseColorsKernel::process() {
    const auto& source = get_source();
    const auto& destination = get_destination();
    if (show_overlay_ && get_fitted_overlay()) {
        Kernel::process();
        color_->process(destination, destination);
    } else {
        color_->process(source, destination);
    }
    if (show_overlay_ && scale_->get_overlay()) scale_->process(destination, destination);
}

std::shared_ptr<FalseColorsKernel> make_false_colors_kernel(const void* command_queue,
                                                            const std::shared_ptr<TextureHolder>& source,
                                                            const std::shared_ptr<TextureHolder>& destination,
                                                            bool wait_until_completed,
                                                            const std::string& library_path) {
    return std::make_shared<FalseColorsKernel>(command_queue, source, destination, wait_until_completed, library_path);
}

// --- ClippingColorsKernel ---------------------------------------------------

ClippingColorsKernel::ClippingColorsKernel(const void* command_queue, float low, float high,
                                           const std::shared_ptr<TextureHolder>& source,
                                           const std::shared_ptr<TextureHolder>& destination, bool wait_until_completed,
                                           const std::string& library_path)
    : Kernel(command_queue, kernel_name, source, destination, wait_until_completed, library_path),
      low_(low),
      high_(high) {}

ClippingColorsKernel::ClippingColorsKernel(const void* command_queue, const std::shared_ptr<TextureHolder>& source,
                                           const std::shared_ptr<TextureHolder>& destination, bool wait_until_completed,
                                           const std::string& library_path)
    : ClippingColorsKernel(command_queue, 0.0f, 1.0f, source, destination, wait_until_completed, library_path) {}

ClippingColorsKernel::~ClippingColorsKernel() = default;

// Stores the bounds as given; setup hands them to the shader the next time it runs, so call this
// before process().
void ClippingColorsKernel::set_level(float low, float high) {
    low_ = low;
    high_ = high;
}

void ClippingColorsKernel::setup(CommandEncoder& encoder) {
    encoder.set(low_, VRLN_ClippingColors_low);
    encoder.set(high_, VRLN_ClippingColors_high);
}

// --- ViewportOverlayKernel --------------------------------------------------

ViewportOverlayKernel::ViewportOverlayKernel(const void* command_queue, const std::shared_ptr<TextureHolder>& source,
                                             const std::shared_ptr<TextureHolder>& destination,
                                             const std::shared_ptr<TextureHolder>& overlay, math::float2 offset,
                                             bool wait_until_completed, const std::string& library_path)
    : Kernel(command_queue, kernel_name, source, destination, wait_until_completed, library_path),
      overlay_(overlay),
      offset_(offset) {}

ViewportOverlayKernel::~ViewportOverlayKernel() = default;

// Unlike OverlayKernel, this binds the overlay at its own size with the caller's offset; no
// fitting takes place.
void ViewportOverlayKernel::setup(CommandEncoder& encoder) {
    encoder.set(overlay_, VRLN_ViewportOverlay_overlay);
    encoder.set(offset_, VRLN_ViewportOverlay_offset);
}

// --- legend variants and caches ----------------------------------------------

int select_overlay_variant(size_t width) {
    // The limits are exclusive: 1024 gives 0, 1025 and 4096 give 1, 4097 gives 2. The results must
    // match the ids set in records(), because image_cache::get looks images up by id.
    if (width > 4096) return 2;
    if (width > 1024) return 1;
    return 0;
}

int select_overlay_variant(const std::shared_ptr<TextureHolder>& texture) {
    return texture ? select_overlay_variant(texture->get_width()) : 0;
}

namespace overlay {

image_cache::~image_cache() = default;

std::shared_ptr<TextureHolder> image_cache::get(const void* command_queue) {
    return get(command_queue, 0);
}

std::shared_ptr<TextureHolder> image_cache::get(const void* command_queue, int variant) {
    return get(command_queue, variant, StreamSpace{});
}

// Returns the cached texture, decoding it on first use. An unknown variant, an image that does not
// decode and a thrown std::exception all end as null, so callers must be ready for that.
std::shared_ptr<TextureHolder> image_cache::get(const void* command_queue, int variant, const StreamSpace& space) {
    try {
        const auto& list = images();
        const auto found =
            std::find_if(list.begin(), list.end(), [variant](const embedded_image_t& e) { return e.id == variant; });
        if (found == list.end()) return nullptr;
        // The queue is part of the key, so each command queue gets its own texture and drop() can
        // remove one queue's entries alone.
        const Key key{command_queue, variant, kind_, space.type};
        // Held through the decode, so two threads asking for the same key cannot both decode it;
        // other lookups in this cache wait meanwhile.
        std::lock_guard<std::mutex> lock(mutex_);
        if (const auto hit = textures_.find(key); hit != textures_.end()) return hit->second->get_texture();
        auto input = std::make_shared<TextureInput>(command_queue, TextureDesc::rgba32float);
        // Counted before the load, so failed attempts are included. A failure is not stored, and
        // the next request for that key tries again.
        ++decodes_;
        if (const Error error = input->load_from_image(found->data, found->length)) {
            log_message(true, "legend image %s does not decode: %s", found->name.c_str(), error.message().c_str());
            return nullptr;
        }
        textures_.emplace(key, input);
        return input->get_texture();
    } catch (const std::exception& e) {
        log_message(true, "legend image %d: %s", variant, e.what());
        return nullptr;
    }
}

size_t image_cache::decode_count() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return decodes_;
}

size_t image_cache::count(const void* command_queue) const {
    std::lock_guard<std::mutex> lock(mutex_);
    return size_t(std::count_if(textures_.begin(), textures_.end(), [command_queue](const auto& entry) {
        return std::get<0>(entry.first) == command_queue;
    }));
}

void image_cache::drop(const void* command_queue) {
    // Declared before the lock so that it is destroyed after it: the cache's references are
    // released once the mutex is free again, and freeing GPU resources does not hold up other
    // threads.
    std::vector<std::shared_ptr<TextureInput>> dropped;
    std::lock_guard<std::mutex> lock(mutex_);
    for (auto it = textures_.begin(); it != textures_.end();) {
        if (std::get<0>(it->first) != command_queue) {
            ++it;
            continue;
        }
        dropped.push_back(std::move(it->second));
        it = textures_.erase(it);
    }
}

namespace {

// The three records share the same bytes and differ only in id and name: id 1 of
// "falsecolor_scale" is "falsecolor_scale_4k".
std::vector<embedded_image_t> records(const char* stem, data::EmbeddedBytes bytes) {
    std::vector<embedded_image_t> list;
    const char* sizes[] = {"_1k", "_4k", "_8k"};
    for (int id = 0; id < 3; ++id) list.push_back({id, std::string(stem) + sizes[id], bytes.data, bytes.size});
    return list;
}

}  // namespace

false_color_gradient_image& false_color_gradient_image::instance() {
    // Created on the first call and shared by the whole process; its textures stay cached until
    // drop() is called for their queue.
    static false_color_gradient_image cache;
    return cache;
}

const std::vector<embedded_image_t>& false_color_gradient_image::images() const {
    // Static because a reference is returned, and get() still uses the found record after images()
    // has returned.
    static const std::vector<embedded_image_t> list = records("falsecolor_gradient", data::falsecolor_gradient_png());
    return list;
}

false_color_scale_image& false_color_scale_image::instance() {
    static false_color_scale_image cache;
    return cache;
}

const std::vector<embedded_image_t>& false_color_scale_image::images() const {
    static const std::vector<embedded_image_t> list = records("falsecolor_scale", data::falsecolor_scale_png());
    return list;
}

}  // namespace overlay

}  // namespace vorlance
