#include "vorlance/image/UnaryKernel.h"

#include <cmath>
#include <stdexcept>
#include <utility>

#include "ImageKernelSupport.h"
#include "vorlance/gpu/MemoryHolder.h"
#include "vorlance/gpu/kernels/shared/image_kernels"

namespace vorlance {

namespace impl {

// The weights of one channel in one direction.
struct ChannelWeights {
    std::shared_ptr<MemoryHolder> buffer;  // empty without weights
    int count = 0;
    float scale = 1.0f;
};

struct UnaryKernelImpl {
    UnaryKernel::Options options;
    ChannelsTransform transform;
    std::array<ChannelWeights, 4> rows;
    std::array<ChannelWeights, 4> columns;
    std::unique_ptr<vorlance::Function> horizontal;
    std::unique_ptr<vorlance::Function> vertical;
};

}  // namespace impl

namespace {

// Calls the weight function of one direction for every channel and uploads
// what it gives.
void compute(const Kernel& kernel, const UnaryKernel::WeightFunction& function, const UnaryKernel::Options& options,
             std::array<impl::ChannelWeights, 4>& channels) {
    std::vector<float> weights;
    for (int i = 0; i < 4; ++i) {
        impl::ChannelWeights& channel = channels[static_cast<size_t>(i)];
        weights.clear();
        const float scale = function(i, weights, options.user_data);
        channel.count = static_cast<int>(weights.size());
        if (weights.empty()) {
            channel.buffer.reset();
            channel.scale = 1.0f;
            continue;
        }
        for (float& w : weights) w *= options.weight_factor;
        channel.buffer = MemoryHolder::Make(kernel.get_command_queue(), weights.data(), weights.size() * sizeof(float));
        channel.scale = scale;
    }
}

VRLN_TransformDirection reversed(VRLN_TransformDirection direction) {
    if (direction == VRLN_Forward) return VRLN_Inverse;
    if (direction == VRLN_Inverse) return VRLN_Forward;
    return VRLN_None;
}

}  // namespace

UnaryKernel::UnaryKernel(const void* command_queue, const std::shared_ptr<TextureHolder>& source,
                         const std::shared_ptr<TextureHolder>& destination, const Options& options,
                         const ChannelsTransform& transform, bool wait_until_completed, const std::string& library_path)
    : PassKernel(command_queue, source, destination, wait_until_completed, library_path),
      unary_(std::make_shared<impl::UnaryKernelImpl>()) {
    unary_->options = options;
    unary_->transform = transform;
    unary_->horizontal =
        std::make_unique<Function>(command_queue, "kernel_convolve_horizontal", wait_until_completed, library_path);
    unary_->vertical =
        std::make_unique<Function>(command_queue, "kernel_convolve_vertical", wait_until_completed, library_path);
    set_options(options);
}

UnaryKernel::~UnaryKernel() = default;

void UnaryKernel::set_options(const Options& options) {
    unary_->options = options;
    if (!unary_->options.user_data) return;
    if (unary_->options.row_weights) compute(*this, unary_->options.row_weights, unary_->options, unary_->rows);
    if (unary_->options.column_weights) {
        compute(*this, unary_->options.column_weights, unary_->options, unary_->columns);
    }
}

const UnaryKernel::Options& UnaryKernel::get_options() const {
    return unary_->options;
}

UnaryKernel::Options& UnaryKernel::get_options() {
    return unary_->options;
}

void UnaryKernel::set_user_data(const std::optional<std::any>& user_data) {
    Options options = unary_->options;
    options.user_data = user_data;
    set_options(options);
}

void UnaryKernel::process() {
    const std::shared_ptr<TextureHolder> source = get_source();
    const std::shared_ptr<TextureHolder> destination = get_destination();
    image_support::require_textures(*this);

    // The weights first, so that the split makes its buffers at the scales
    // the convolution uses.
    set_options(unary_->options);
    std::array<ChannelsDesc::Scale, 4> scales{};
    std::array<bool, 4> active{};
    for (size_t i = 0; i < 4; ++i) {
        scales[i] = {unary_->rows[i].scale, unary_->columns[i].scale};
        active[i] = unary_->rows[i].buffer || unary_->columns[i].buffer;
    }

    // Channels without weights keep the source's values.
    if (source != destination && !(active[0] && active[1] && active[2] && active[3])) {
        PassKernel(get_command_queue(), source, destination, get_wait_completed(), get_library_path()).process();
    }
    if (!(active[0] || active[1] || active[2] || active[3])) return;

    ChannelsInput input(get_command_queue(), source, unary_->transform, scales, active, get_wait_completed(),
                        get_library_path());
    input.process();
    const std::shared_ptr<ChannelsHolder> channels = input.get_channels();
    ChannelsDesc desc;
    desc.width = source->get_width();
    desc.height = source->get_height();
    desc.scale = scales;
    const std::shared_ptr<ChannelsHolder> temporary = ChannelsHolder::Make(get_command_queue(), desc, active);

    for (unsigned i = 0; i < 4; ++i) {
        std::shared_ptr<MemoryHolder>& buffer = channels->get_channel(i);
        std::shared_ptr<MemoryHolder>& scratch = temporary->get_channel(i);
        if (!buffer || !scratch) continue;
        const int w = static_cast<int>(channels->get_width(i));
        const int h = static_cast<int>(channels->get_height(i));
        auto pass = [&](Function& function, const impl::ChannelWeights& weights) {
            function.execute([&](CommandEncoder& encoder) -> CommandEncoder::Size {
                encoder.set(buffer, VRLN_Convolve_source);
                encoder.set(scratch, VRLN_Convolve_target);
                encoder.set(w, VRLN_Convolve_w);
                encoder.set(h, VRLN_Convolve_h);
                encoder.set(weights.buffer, VRLN_Convolve_weights);
                encoder.set(weights.count, VRLN_Convolve_size);
                encoder.set(unary_->options.edge_mode, VRLN_Convolve_address);
                encoder.set(static_cast<int>(i), VRLN_Convolve_channel_index);
                return {static_cast<size_t>(w), static_cast<size_t>(h), 1};
            });
            // The result is the channel's buffer from here on.
            std::swap(buffer, scratch);
        };
        if (unary_->rows[i].buffer) pass(*unary_->horizontal, unary_->rows[i]);
        if (unary_->columns[i].buffer) pass(*unary_->vertical, unary_->columns[i]);
    }

    ChannelsTransform back = unary_->transform;
    back.direction = reversed(back.direction);
    ChannelsOutput output(get_command_queue(), destination, channels, back, get_wait_completed(), get_library_path());
    output.process();
}

// ---- Weights.

void make_gaussian_weights(std::vector<float>& weights, int n, float sigma) {
    weights.assign(static_cast<size_t>(n > 0 ? n : 0), 0.0f);
    if (n <= 0) return;
    const float centre = std::floor(static_cast<float>(n) / 2.0f);
    if (sigma == 0.0f) {
        weights[static_cast<size_t>(centre)] = 1.0f;
        return;
    }
    float sum = 0.0f;
    for (int j = 0; j < n; ++j) {
        const float t = (static_cast<float>(j) - centre) / sigma;
        weights[static_cast<size_t>(j)] = std::exp(-0.5f * t * t);
        sum += weights[static_cast<size_t>(j)];
    }
    for (float& w : weights) w /= sum;
}

void make_quadratic_weights(float radius, std::vector<float>& weights) {
    weights.clear();
    if (!std::isfinite(radius)) {
        throw std::invalid_argument("make_quadratic_weights: radius " + std::to_string(radius) + " is not a number");
    }
    if (radius == 0.0f) {
        weights.push_back(1.0f);
        return;
    }
    const int a = static_cast<int>(std::ceil(1.5f * radius));
    const int m = a >= 5 ? a : 4;
    // The ceiling of the real quotient: 7 gives 4, not 3.
    const int b = (m + 1) / 2;
    const int c = b % 2 != 0 ? 4 : 5;
    float sum = 0.0f;
    for (int e = -(b + c); e <= b + c; ++e) {
        const float g = static_cast<float>(e) / radius;
        float w = 0.0f;
        if (g > -1.5f && g < -0.5f) {
            w = 0.5f * (g + 1.5f) * (g + 1.5f);
        } else if (std::fabs(g) <= 0.5f) {
            w = 4.0f / 3.0f - g * g;
        } else if (g > 0.5f && g < 1.5f) {
            w = 0.5f * (g - 1.5f) * (g - 1.5f);
        }
        weights.push_back(w);
        sum += w;
    }
    for (float& w : weights) w /= sum;
}

namespace {

// A radius that is not finite would halve forever; an accuracy outside (0, 1)
// has no cut of the bell.
void check_blur(const GaussianBlurOptions& options) {
    for (float r : options.radius) {
        if (!std::isfinite(r)) {
            throw std::invalid_argument("GaussianBlur: radius " + std::to_string(r) + " is not a number of texels");
        }
    }
    if (!(options.accuracy > 0.0f && options.accuracy < 1.0f)) {
        throw std::invalid_argument("GaussianBlur: accuracy " + std::to_string(options.accuracy) +
                                    " is not between 0 and 1");
    }
}

UnaryKernel::Options gaussian_options(const std::array<float, 4>& radius, int edge_mode, float accuracy) {
    const GaussianBlurOptions blur{radius, accuracy};
    UnaryKernel::Options options;
    options.row_weights = GaussianBlur::weights;
    options.column_weights = GaussianBlur::weights;
    options.user_data = std::any(blur);
    options.weight_factor = 1.0f;
    options.edge_mode = edge_mode;
    return options;
}

}  // namespace

GaussianBlur::GaussianBlur(const void* command_queue, const std::shared_ptr<TextureHolder>& source,
                           const std::shared_ptr<TextureHolder>& destination, const std::array<float, 4>& radius,
                           const ChannelsTransform& transform, int edge_mode, float accuracy, bool wait_until_completed,
                           const std::string& library_path)
    : UnaryKernel(command_queue, source, destination, gaussian_options(radius, edge_mode, accuracy), transform,
                  wait_until_completed, library_path) {}

GaussianBlur::GaussianBlur(const void* command_queue, const std::shared_ptr<TextureHolder>& source,
                           const std::shared_ptr<TextureHolder>& destination, float radius,
                           const ChannelsTransform& transform, int edge_mode, float accuracy, bool wait_until_completed,
                           const std::string& library_path)
    : GaussianBlur(command_queue, source, destination, {radius, radius, radius, 0.0f}, transform, edge_mode, accuracy,
                   wait_until_completed, library_path) {}

GaussianBlur::~GaussianBlur() = default;

void GaussianBlur::set_radius(const std::array<float, 4>& radius) {
    Options options = get_options();
    GaussianBlurOptions blur{radius, 0.001f};
    if (options.user_data) blur.accuracy = std::any_cast<const GaussianBlurOptions&>(*options.user_data).accuracy;
    options.user_data = std::any(blur);
    set_options(options);
}

float GaussianBlur::weights(int channel, std::vector<float>& weights, const std::optional<std::any>& user_data) {
    if (!user_data) return 1.0f;
    const auto& options = std::any_cast<const GaussianBlurOptions&>(*user_data);
    check_blur(options);
    float r = options.radius.at(static_cast<size_t>(channel));
    if (r == 0.0f) return 1.0f;
    float d = 1.0f;
    while (r > 17.0f) {
        r /= 2.0f;
        d *= 2.0f;
    }
    const float sigma = r / 2.0f;
    const float t = std::sqrt(-2.0f * std::log(options.accuracy));
    const int m1 = static_cast<int>(std::ceil(t * sigma)) + 1;
    const int m2 = static_cast<int>(std::ceil(sigma + 1.0f)) * 4 - 1;
    int n = (m1 > m2 ? m1 : m2) | 1;
    if (n < 4) n = 3;
    make_gaussian_weights(weights, n, sigma);
    return 1.0f / d;
}

}  // namespace vorlance
