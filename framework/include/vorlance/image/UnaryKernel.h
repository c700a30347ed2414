#pragma once
// Separable convolution of a texture channel by channel: UnaryKernel convolves
// each channel along its rows and then its columns with weights that
// caller-supplied functions compute per channel. A weight function may also
// lower a channel's working resolution: it returns the factor of the
// channel's buffer size in its direction (1 full, 0.5 half); the source is
// then split into up to four single-channel float buffers (Channels.h), each
// convolved on its own and joined into the destination, which reads a
// smaller buffer back bicubically. At full resolution, with source and
// destination of one size, the four channels are convolved together in float
// textures instead, one launch per direction, to the same values.
//
// GaussianBlur is the UnaryKernel of normalised Gaussian weights from a radius
// per channel: a radius above 17 texels halves the working resolution until it
// is 17 or less, so a pass never has more than 39 weights.
//
//   GaussianBlur blur(queue, frame, blurred, 10.0f, {}, VRLN_ADDRESS_CLAMP, 0.001f, false, "");
//   blur.process();  // red, green and blue blurred by 10 texels, alpha copied

#include <any>
#include <array>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "vorlance/gpu/Channels.h"
#include "vorlance/gpu/Command.h"

namespace vorlance {

namespace impl {
struct UnaryKernelImpl;
}

class UnaryKernel : public PassKernel {
public:
    // Appends channel `channel`'s weights (0 to 3: red, green, blue, alpha) to
    // the cleared vector and returns the channel's scale in that direction. No
    // weights leave the channel unconvolved in that direction.
    using WeightFunction =
        std::function<float(int channel, std::vector<float>& weights, const std::optional<std::any>& user_data)>;

    struct Options {
        WeightFunction row_weights;     // the horizontal pass
        WeightFunction column_weights;  // the vertical pass
        // Handed to both functions; while it is empty no weights are computed
        // and nothing is convolved.
        std::optional<std::any> user_data;
        // Every weight is multiplied by it before upload.
        float weight_factor = 1.0f;
        int edge_mode = 0;  // VRLN_EdgeMode
    };

    // Computes the weights once (a weight function's exception propagates).
    UnaryKernel(const void* command_queue, const std::shared_ptr<TextureHolder>& source,
                const std::shared_ptr<TextureHolder>& destination, const Options& options,
                const ChannelsTransform& transform, bool wait_until_completed, const std::string& library_path);
    ~UnaryKernel() override;

    using Kernel::process;
    // Recomputes the weights, splits the source, convolves every channel that
    // has weights (rows then columns; a channel with weights in one direction
    // only is convolved in that direction only) and joins those channels into
    // the destination through the transform with its direction reversed. The
    // other channels take the source's values. Source and destination may be
    // one texture. Without a source or a destination it throws
    // std::runtime_error.
    void process() override;

    // Replaces the options and recomputes the weights.
    virtual void set_options(const Options& options);
    virtual const Options& get_options() const;
    virtual Options& get_options();
    // Replaces or clears the user data and recomputes the weights.
    virtual void set_user_data(const std::optional<std::any>& user_data);

private:
    bool convolve_four_channels(const std::array<bool, 4>& active);

    std::shared_ptr<impl::UnaryKernelImpl> unary_;
};

// The user data of a GaussianBlur.
struct GaussianBlurOptions {
    std::array<float, 4> radius{};  // texels, per channel: red, green, blue, alpha
    float accuracy = 0.001f;        // the weight at which the bell is cut, in (0, 1)
};

class GaussianBlur : public UnaryKernel {
public:
    // A radius of 0 leaves its channel unblurred. A radius that is not a
    // number or infinite, and an accuracy outside (0, 1), throw
    // std::invalid_argument.
    GaussianBlur(const void* command_queue, const std::shared_ptr<TextureHolder>& source,
                 const std::shared_ptr<TextureHolder>& destination, const std::array<float, 4>& radius,
                 const ChannelsTransform& transform, int edge_mode, float accuracy, bool wait_until_completed,
                 const std::string& library_path);
    // The radius (r, r, r, 0): alpha is not blurred.
    GaussianBlur(const void* command_queue, const std::shared_ptr<TextureHolder>& source,
                 const std::shared_ptr<TextureHolder>& destination, float radius, const ChannelsTransform& transform,
                 int edge_mode, float accuracy, bool wait_until_completed, const std::string& library_path);
    ~GaussianBlur() override;

    // New radii with the current accuracy (0.001 while there is no user
    // data); user data of another type throws std::bad_any_cast.
    void set_radius(const std::array<float, 4>& radius);

    // The weight function of both directions: for channel i, no weights for
    // radius 0; else the radius halved (and the scale with it) while it is
    // above 17, sigma = radius / 2, and n = max(ceil(t sigma) + 1,
    // ceil(sigma + 1) 4 - 1) made odd (3 when below 4) Gaussian weights with
    // t = sqrt(-2 ln accuracy). Without user data it gives no weights; user
    // data of another type throws std::bad_any_cast, a channel above 3
    // std::out_of_range.
    static float weights(int channel, std::vector<float>& weights, const std::optional<std::any>& user_data);
};

// n weights exp(-0.5 ((j - floor(n / 2)) / sigma)^2), j = 0 .. n - 1, divided by
// their sum. A sigma of 0 is the limit of ever narrower bells: 1 at the centre
// and 0 elsewhere.
void make_gaussian_weights(std::vector<float>& weights, int n, float sigma);

// The quadratic weights of radius r: the single weight 1 for r = 0; otherwise
// with a = ceil(1.5 r), m = a when a >= 5 else 4, b = ceil(m / 2) (of the real
// quotient: (m + 1) / 2 for an odd m) and c = 4 for an odd b, 5 for an even
// one, the 2 (b + c) + 1 taps e = -(b + c) .. b + c at g = e / r weigh
// (g + 1.5)^2 / 2 for -1.5 < g < -0.5, 4/3 - g^2 for |g| <= 0.5, (g - 1.5)^2 / 2
// for 0.5 < g < 1.5 and 0 elsewhere, divided by their sum. A radius that is
// not a number or infinite throws std::invalid_argument.
void make_quadratic_weights(float radius, std::vector<float>& weights);

}  // namespace vorlance
