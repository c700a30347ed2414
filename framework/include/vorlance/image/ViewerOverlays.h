#pragma once
// The viewer overlays drawn over the finished picture, and the viewport copy
// the overscan places pictures with:
//
//   OverlayKernel          an image fitted inside the picture, centred, laid
//                          over it with an opacity and optional mirroring;
//   FalseColorsKernel      the exposure map: every texel replaced by one of
//                          the 16 false-colour zones by its luminance, with
//                          the gradient legend drawn before the colouring (so
//                          it becomes the colour bar) and the scale after it;
//   ClippingColorsKernel   blue at or below a low luma, red at or above a high one;
//   ViewportOverlayKernel  a picture copied into a larger or equal canvas at an
//                          offset, opaque red where the picture does not reach.
//
// The legend pictures are compiled in (vorlance/data/LegendImages.h) and
// decoded once per command queue and variant by the process-wide caches of
// namespace overlay.
//
//   auto false_colors = make_false_colors_kernel(queue, nullptr, nullptr, false, "");
//   false_colors->set_show_overlay(true);
//   false_colors->process(picture, output);

#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <tuple>
#include <utility>
#include <vector>

#include "vorlance/foundation/Math.h"
#include "vorlance/gpu/Command.h"
#include "vorlance/gpu/QueueRelease.h"
#include "vorlance/gpu/StreamSpace.h"
#include "vorlance/gpu/TextureInput.h"

namespace vorlance {

class MemoryHolder;

class OverlayKernel : public Kernel {
public:
    static const std::string kernel_name;  // "kernel_overlay_image"

    struct Options {
        float opacity = 1.0f;
        bool is_h_flipped = false;
        bool is_v_flipped = false;
    };

    // The overlay may be empty; `interpolation` (a VRLN_InterpolationMode)
    // fits it to the destination. The overlay is fitted at once when both are there.
    OverlayKernel(const void* command_queue, const std::shared_ptr<TextureHolder>& source,
                  const std::shared_ptr<TextureHolder>& destination, const std::shared_ptr<TextureHolder>& overlay,
                  Options options, int interpolation, bool wait_until_completed, const std::string& library_path);
    ~OverlayKernel() override;

    // Replaces the image and refits it.
    void set_overlay(const std::shared_ptr<TextureHolder>& overlay);
    // The image resampled to fit inside the destination, keeping its aspect,
    // and the offset that centres it along the axis where it is smaller.
    // Nothing without a destination or an image.
    void update_overlay();

    const std::shared_ptr<TextureHolder>& get_overlay() const { return overlay_; }
    const std::shared_ptr<TextureHolder>& get_fitted_overlay() const { return fitted_; }
    math::float2 get_offset() const { return offset_; }
    const Options& get_options() const { return options_; }

    using Kernel::process;
    // With a fitted overlay, one launch. Without one there is nothing to lay
    // over: the source is copied into a distinct destination unchanged.
    void process() override;
    void setup(CommandEncoder& encoder) override;
    // Sets the destination and refits the overlay to it.
    void set_destination(const std::shared_ptr<TextureHolder>& destination) override;

private:
    std::shared_ptr<TextureHolder> overlay_;
    std::shared_ptr<TextureHolder> fitted_;
    int interpolation_;
    Options options_;
    math::float2 offset_{0.0f, 0.0f};
};

class FalseColorsKernel : public OverlayKernel {
public:
    static const std::string color_kernel_name;  // "kernel_falseColor"

    struct Options {
        bool show_overlay = true;  // draw the two legends
    };

    FalseColorsKernel(const void* command_queue, Options options, const std::shared_ptr<TextureHolder>& source,
                      const std::shared_ptr<TextureHolder>& destination, bool wait_until_completed,
                      const std::string& library_path);
    // Legends on.
    FalseColorsKernel(const void* command_queue, const std::shared_ptr<TextureHolder>& source,
                      const std::shared_ptr<TextureHolder>& destination, bool wait_until_completed,
                      const std::string& library_path);
    ~FalseColorsKernel() override;

    void set_show_overlay(const bool& show_overlay) { show_overlay_ = show_overlay; }
    bool get_show_overlay() const { return show_overlay_; }
    int get_levels() const { return levels_; }
    const std::shared_ptr<OverlayKernel>& get_scale_kernel() const { return scale_; }

    using Kernel::process;
    // Legends on: the gradient over the picture, the colouring in place, the
    // scale over the result (refitted every run). Legends off, or a legend
    // that could not be had: the colouring straight from the source, and only
    // the legends there are.
    void process() override;
    // Sets the destination and, when its size is new, takes the legends of its
    // variant from the caches and fits the gradient.
    void set_destination(const std::shared_ptr<TextureHolder>& destination) override;

private:
    void load_legends();

    std::shared_ptr<MemoryHolder> palette_;
    int levels_ = 0;
    std::shared_ptr<Kernel> color_;
    std::shared_ptr<OverlayKernel> scale_;
    bool show_overlay_;
    std::pair<size_t, size_t> legend_size_{0, 0};  // the destination size the gradient was fitted for
};

// What the film processors call: a FalseColorsKernel with its legends on.
std::shared_ptr<FalseColorsKernel> make_false_colors_kernel(const void* command_queue,
                                                            const std::shared_ptr<TextureHolder>& source,
                                                            const std::shared_ptr<TextureHolder>& destination,
                                                            bool wait_until_completed, const std::string& library_path);

class ClippingColorsKernel : public Kernel {
public:
    static const std::string kernel_name;  // "kernel_clipping_colors"

    ClippingColorsKernel(const void* command_queue, float low, float high, const std::shared_ptr<TextureHolder>& source,
                         const std::shared_ptr<TextureHolder>& destination, bool wait_until_completed,
                         const std::string& library_path);
    // Levels 0 and 1.
    ClippingColorsKernel(const void* command_queue, const std::shared_ptr<TextureHolder>& source,
                         const std::shared_ptr<TextureHolder>& destination, bool wait_until_completed,
                         const std::string& library_path);
    ~ClippingColorsKernel() override;

    void set_level(float low, float high);
    // The (low, high) pair, as the post chain hands it over.
    void set_level(const std::pair<float, float>& level) { set_level(level.first, level.second); }
    float get_low() const { return low_; }
    float get_high() const { return high_; }

    void setup(CommandEncoder& encoder) override;

private:
    float low_;
    float high_;
};

class ViewportOverlayKernel : public Kernel {
public:
    static const std::string kernel_name;  // "kernel_vorlance_viewport_overlay"

    // offset: where the overlay's top-left texel lands in the destination.
    ViewportOverlayKernel(const void* command_queue, const std::shared_ptr<TextureHolder>& source,
                          const std::shared_ptr<TextureHolder>& destination,
                          const std::shared_ptr<TextureHolder>& overlay, math::float2 offset, bool wait_until_completed,
                          const std::string& library_path);
    ~ViewportOverlayKernel() override;

    void setup(CommandEncoder& encoder) override;

private:
    std::shared_ptr<TextureHolder> overlay_;
    math::float2 offset_;
};

// The legend variant of a destination: 2 above 4096 texels wide, 1 above 1024, else 0.
int select_overlay_variant(const std::shared_ptr<TextureHolder>& texture);
int select_overlay_variant(size_t width);

namespace overlay {

// One compiled-in picture of a legend cache.
struct embedded_image_t {
    int id = 0;
    std::string name;
    const uint8_t* data = nullptr;
    size_t length = 0;
};

// A process-wide cache of decoded legend pictures: one texture per command
// queue, variant and colour space, decoded under the cache's lock the first
// time it is asked for (so threads asking at once decode it once) and kept
// until the process ends or the queue's release notice drops it
// (vorlance/gpu/QueueRelease.h).
class image_cache {
public:
    virtual ~image_cache();
    virtual const std::vector<embedded_image_t>& images() const = 0;
    std::shared_ptr<TextureHolder> get(const void* command_queue);
    std::shared_ptr<TextureHolder> get(const void* command_queue, int variant);
    // An empty pointer for an unknown variant or a picture that does not
    // decode (nothing is kept then, so a later call tries again).
    virtual std::shared_ptr<TextureHolder> get(const void* command_queue, int variant, const StreamSpace& space);

    // Decodes done so far, for watching the cache work.
    size_t decode_count() const;
    // The textures held for a queue.
    size_t count(const void* command_queue) const;

protected:
    explicit image_cache(int kind) : kind_(kind) {}

private:
    using Key = std::tuple<const void*, int, int, int32_t>;  // queue, variant, kind, colour space type
    void drop(const void* command_queue);

    int kind_;
    mutable std::mutex mutex_;
    std::map<Key, std::shared_ptr<TextureInput>> textures_;
    size_t decodes_ = 0;
    // Last, so that no notice reaches a cache being destroyed.
    QueueReleaseSubscription release_ =
        subscribe_queue_release([this](const void* command_queue) { drop(command_queue); });
};

// The ramp drawn under the colouring ("falsecolor_gradient_1k", "_4k", "_8k":
// one picture).
class false_color_gradient_image : public image_cache {
public:
    static false_color_gradient_image& instance();
    const std::vector<embedded_image_t>& images() const override;

private:
    false_color_gradient_image() : image_cache(3) {}
};

// The scale drawn over the colouring ("falsecolor_scale_1k", "_4k", "_8k").
class false_color_scale_image : public image_cache {
public:
    static false_color_scale_image& instance();
    const std::vector<embedded_image_t>& images() const override;

private:
    false_color_scale_image() : image_cache(2) {}
};

}  // namespace overlay

}  // namespace vorlance
