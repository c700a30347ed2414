/*
 * Convolves the channels of a texture along rows and then along columns, with weights that a
 * callback supplies per channel and direction. UnaryKernel::process recomputes the weights, then
 * takes one of two routes: a few launches of a four-channel kernel on the texture itself, or,
 * where that does not apply, a split into channel buffers, a launch per channel and direction and
 * a join. GaussianBlur is the same machinery with a fixed callback that turns a radius into a bell
 * and, for a large radius, a reduced channel resolution. Weights and intermediate textures stay in
 * the shared implementation object between runs.
 */
#include "vorlance/image/UnaryKernel.h"

#include <algorithm>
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
    // Kept on the host so that the four-channel route can compare the channels' weights and pack
    // them into one buffer.
    std::vector<float> values;             // as uploaded
    int count = 0;
    // The resolution of the channel's buffer in this direction relative to the texture: 1 is full,
    // 0.5 is half. The weight function returns it.
    float scale = 1.0f;
};

struct UnaryKernelImpl {
    UnaryKernel::Options options;
    ChannelsTransform transform;
    std::array<ChannelWeights, 4> rows;
    std::array<ChannelWeights, 4> columns;
    std::unique_ptr<vorlance::Function> horizontal;
    std::unique_ptr<vorlance::Function> vertical;
    // Made on the first run that takes the four-channel route; the other two are made in the
    // constructor.
    std::unique_ptr<vorlance::Function> four_channels;
    // The float textures between the four-channel passes, kept for the next
    // run of one size.
    std::array<std::shared_ptr<TextureHolder>, 2> between;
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
        // One vector serves all four channels. It has to be empty before each call, because a
        // function that adds nothing to it thereby says the channel is not convolved in this
        // direction.
        weights.clear();
        const float scale = function(i, weights, options.user_data);
        channel.count = static_cast<int>(weights.size());
        // What an earlier call uploaded must go, or the channel would still be convolved with it.
        // The returned scale is dropped in favour of 1, since a direction without weights needs no
        // reduced buffer.
        if (weights.empty()) {
            channel.buffer.reset();
            channel.values.clear();
            channel.scale = 1.0f;
            continue;
        }
        // The factor is applied before both the upload and the host copy, so the two routes
        // convolve with the same weights.
        for (float& w : weights) w *= options.weight_factor;
        channel.buffer = MemoryHolder::Make(kernel.get_command_queue(), weights.data(), weights.size() * sizeof(float));
        channel.values = weights;
        channel.scale = scale;
    }
}

VRLN_TransformDirection reversed(VRLN_TransformDirection direction) {
    if (direction == VRLN_Forward) return VRLN_Inverse;
    if (direction == VRLN_Inverse) return VRLN_Forward;
    return VRLN_None;
}

// One launch of kernel_convolve4.
struct FourChannelPass {
    // Where each channel's weights begin in the buffer that all passes share. A count of 0 means
    // that the pass does not convolve the channel.
    math::int4 first{0, 0, 0, 0};
    math::int4 count{0, 0, 0, 0};
    bool horizontal = true;
    // Stays true while every convolved channel of the pass starts at the same weights.
    bool shared = true;
    math::uint4 transformed{0, 0, 0, 0};
    VRLN_TransformDirection direction = VRLN_None;
};

// The pass of one direction over the channels that have weights in it, their
// weights appended to `all` (a channel whose weights equal an earlier one's
// uses those).
FourChannelPass convolution_pass(const std::array<impl::ChannelWeights, 4>& channels, bool horizontal,
                                 std::vector<float>& all) {
    // If `all` is empty, channels 0 to 2 have the same 9 weights and channel 3 has 5 others, this
    // gives first {0, 0, 0, 9}, count {9, 9, 9, 5}, shared false, and 14 floats in `all`. With no
    // weights for channel 3, its count is 0 and shared stays true.
    FourChannelPass pass;
    pass.horizontal = horizontal;
    int shared_first = -1;
    for (unsigned c = 0; c < 4; ++c) {
        const impl::ChannelWeights& w = channels[c];
        if (w.values.empty()) continue;
        int first = -1;
        for (unsigned d = 0; d < c; ++d) {
            // A channel without weights cannot match, since w.values is not empty here, so
            // first[d] has been set whenever it is taken.
            if (channels[d].values == w.values) first = pass.first[d];
        }
        if (first < 0) {
            first = static_cast<int>(all.size());
            all.insert(all.end(), w.values.begin(), w.values.end());
        }
        pass.first[c] = first;
        pass.count[c] = w.count;
        if (shared_first < 0) shared_first = first;
        pass.shared = pass.shared && first == shared_first;
    }
    return pass;
}

bool any_weights(const FourChannelPass& pass) {
    return pass.count[0] > 0 || pass.count[1] > 0 || pass.count[2] > 0 || pass.count[3] > 0;
}

}  // namespace

// The channels convolved in the texture itself, all four in one launch per
// direction (two launches, three with a transform before the convolution),
// in place of a split into channel buffers, a launch per channel and
// direction and a join. The same values as the channel path, which it stands
// for where it applies: source and destination of one size, and every
// convolved channel at full resolution (the join of a smaller channel buffer
// resamples it). False, having launched nothing, where it does not apply.
bool UnaryKernel::convolve_four_channels(const std::array<bool, 4>& active) {
    const std::shared_ptr<TextureHolder> source = get_source();
    const std::shared_ptr<TextureHolder> destination = get_destination();
    if (source->get_width() != destination->get_width() || source->get_height() != destination->get_height() ||
        source->get_type() != TextureDesc::i2d || destination->get_type() != TextureDesc::i2d) {
        return false;
    }
    // A blur radius above 17 gives a scale of 1/2 or less, so it is refused here and goes through
    // the channel buffers.
    for (size_t c = 0; c < 4; ++c) {
        if (!active[c]) continue;
        if (unary_->rows[c].scale != 1.0f || unary_->columns[c].scale != 1.0f) return false;
    }

    std::vector<float> weights;
    std::vector<FourChannelPass> passes;
    const ChannelsTransform& transform = unary_->transform;
    // The split's transform of each convolved channel, before the convolution.
    FourChannelPass before;
    before.direction = transform.direction;
    bool any_before = false;
    for (unsigned c = 0; c < 4; ++c) {
        before.transformed[c] = active[c] && transform.input_enabled && transform.enabled[c] != 0 ? 1u : 0u;
        any_before = any_before || before.transformed[c] != 0;
    }
    // This pass has no weights and only applies the transform. It needs a launch of its own
    // because a convolution reads neighbouring texels, which must be transformed by then.
    if (any_before) passes.push_back(before);
    // Both calls append to one vector, so the offsets of the columns begin after the weights of
    // the rows.
    const FourChannelPass rows = convolution_pass(unary_->rows, true, weights);
    const FourChannelPass columns = convolution_pass(unary_->columns, false, weights);
    if (any_weights(rows)) passes.push_back(rows);
    if (any_weights(columns)) passes.push_back(columns);
    // The call to back() below needs at least one pass.
    if (passes.empty()) return false;
    // The join's transform, after the last convolution.
    FourChannelPass& last = passes.back();
    // process() marks a channel active only if it has weights, so the last pass is a convolution
    // and this does not overwrite the direction set in `before`. The reference points into the
    // vector: no pass may be added from here on.
    last.direction = reversed(transform.direction);
    for (unsigned c = 0; c < 4; ++c) {
        last.transformed[c] = active[c] && transform.output_enabled && transform.enabled[c] != 0 ? 1u : 0u;
    }
    if (weights.empty()) weights.push_back(0.0f);  // a transform alone still binds a buffer
    const std::shared_ptr<MemoryHolder> buffer =
        MemoryHolder::Make(get_command_queue(), weights.data(), weights.size() * sizeof(float));

    // Float texels between the passes, as the channel buffers hold them.
    TextureDesc desc = destination->get_desc();
    desc.pixel_format = TextureDesc::rgba32float;
    desc.depth = 1;
    desc.mem_flags = 1;
    std::array<std::shared_ptr<TextureHolder>, 2>& between = unary_->between;
    // A single pass in place would read the texture it is writing, so it goes to a temporary and
    // is copied back. With more passes the first alone reads the source and the last alone writes
    // the destination, so one texture can be both.
    const bool in_place_single = passes.size() == 1 && source == destination;
    // One pass between two different textures needs no temporary, two passes need one and three
    // need two.
    const size_t temporaries = in_place_single ? 1 : std::min<size_t>(passes.size() - 1, 2);
    for (size_t i = 0; i < temporaries; ++i) {
        if (between[i] && between[i]->get_desc() == desc) continue;
        // The old texture is released before the new one is made, so this object does not hold
        // both at once.
        between[i].reset();
        between[i] = TextureHolder::Make(get_command_queue(), desc);
    }

    if (!unary_->four_channels) {
        unary_->four_channels = std::make_unique<Function>(get_command_queue(), "kernel_convolve4",
                                                           get_wait_completed(), get_library_path());
    }
    std::shared_ptr<TextureHolder> input = source;
    for (size_t k = 0; k < passes.size(); ++k) {
        const bool last_pass = k + 1 == passes.size();
        // The temporaries alternate: pass 0 writes between[0], pass 1 of three reads it and writes
        // between[1], and pass 2 writes the destination. No pass reads its own output.
        const std::shared_ptr<TextureHolder> output = last_pass && !in_place_single ? destination : between[k % 2];
        const FourChannelPass& pass = passes[k];
        unary_->four_channels->execute([&](CommandEncoder& encoder) -> CommandEncoder::Size {
            encoder.set(input, VRLN_Convolve4_source);
            encoder.set(output, VRLN_Convolve4_destination);
            encoder.set(buffer, VRLN_Convolve4_weights);
            encoder.set(pass.first, VRLN_Convolve4_first);
            encoder.set(pass.count, VRLN_Convolve4_count);
            encoder.set(pass.horizontal ? 1 : 0, VRLN_Convolve4_horizontal);
            encoder.set(unary_->options.edge_mode, VRLN_Convolve4_address);
            encoder.set(pass.shared, VRLN_Convolve4_shared);
            encoder.set(pass.transformed, VRLN_Convolve4_transformed);
            encoder.set(transform.slope, VRLN_Convolve4_slope);
            encoder.set(transform.offset, VRLN_Convolve4_offset);
            encoder.set(static_cast<int>(pass.direction), VRLN_Convolve4_direction);
            encoder.set(static_cast<int>(transform.type), VRLN_Convolve4_trtype);
            return {output->get_width(), output->get_height(), 1};
        });
        input = output;
    }
    if (in_place_single) {
        PassKernel(get_command_queue(), between[0], destination, get_wait_completed(), get_library_path()).process();
    }
    return true;
}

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
    // The weights are computed here already, so a callback that rejects its user data, such as a
    // blur radius that is not finite, throws from the constructor.
    set_options(options);
}

UnaryKernel::~UnaryKernel() = default;

void UnaryKernel::set_options(const Options& options) {
    unary_->options = options;
    // Without user data no weight function is called, and the weights computed earlier, if any,
    // stay in force.
    if (!unary_->options.user_data) return;
    if (unary_->options.row_weights) compute(*this, unary_->options.row_weights, unary_->options, unary_->rows);
    if (unary_->options.column_weights) {
        compute(*this, unary_->options.column_weights, unary_->options, unary_->columns);
    }
}

const UnaryKernel::Options& UnaryKernel::get_options() const {
    return unary_->options;
}

// A change made through this reference does not recompute the weights by itself; process() does so
// when it starts.
UnaryKernel::Options& UnaryKernel::get_options() {
    return unary_->options;
}

// Goes through set_options, so the weights for the new data are ready on return.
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
        // Weights in one direction are enough to make a channel active; the other direction is
        // then skipped.
        active[i] = unary_->rows[i].buffer || unary_->columns[i].buffer;
    }

    if (!(active[0] || active[1] || active[2] || active[3])) {
        // Nothing to convolve: the destination takes the source.
        if (source != destination) {
            PassKernel(get_command_queue(), source, destination, get_wait_completed(), get_library_path()).process();
        }
        return;
    }
    // A false result means that nothing was launched, so the channel route starts from an
    // untouched destination.
    if (convolve_four_channels(active)) return;

    // Channels without weights keep the source's values.
    if (source != destination && !(active[0] && active[1] && active[2] && active[3])) {
        // This has to come before the join, because it writes the whole destination and would wipe
        // out the convolved channels.
        PassKernel(get_command_queue(), source, destination, get_wait_completed(), get_library_path()).process();
    }

    ChannelsInput input(get_command_queue(), source, unary_->transform, scales, active, get_wait_completed(),
                        get_library_path());
    input.process();
    const std::shared_ptr<ChannelsHolder> channels = input.get_channels();
    ChannelsDesc desc;
    desc.width = source->get_width();
    desc.height = source->get_height();
    desc.scale = scales;
    // Made with the same size and scales as the split's channels, so that a buffer and its scratch
    // can change places.
    const std::shared_ptr<ChannelsHolder> temporary = ChannelsHolder::Make(get_command_queue(), desc, active);

    for (unsigned i = 0; i < 4; ++i) {
        // These are references into the holders, not copies. The swaps below change which buffer
        // `channels` owns, and that is the one the join reads.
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
        // Rows go first, and the column pass reads their result through the swapped buffer. After
        // one pass the result lies in the former scratch; after two it is back in the buffer the
        // split made.
        if (unary_->rows[i].buffer) pass(*unary_->horizontal, unary_->rows[i]);
        if (unary_->columns[i].buffer) pass(*unary_->vertical, unary_->columns[i]);
    }

    // The direction is reversed in a copy, so the stored transform still fits the split of the
    // next run.
    ChannelsTransform back = unary_->transform;
    back.direction = reversed(back.direction);
    ChannelsOutput output(get_command_queue(), destination, channels, back, get_wait_completed(), get_library_path());
    output.process();
}

// ---- Weights.

void make_gaussian_weights(std::vector<float>& weights, int n, float sigma) {
    weights.assign(static_cast<size_t>(n > 0 ? n : 0), 0.0f);
    if (n <= 0) return;
    // An odd n has a true middle: 5 gives floor(2.5) = 2. An even n does not: 4 also gives 2, with
    // two weights before it and one after.
    const float centre = std::floor(static_cast<float>(n) / 2.0f);
    // A sigma of 0 would divide by zero below. A single 1 at the centre leaves the channel
    // unchanged: n = 3 gives {0, 1, 0}.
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
    // With a sum of 1 an even area keeps its value. For n = 3 and sigma 1 the raw values 0.607, 1
    // and 0.607 add up to 2.213 and become about 0.274, 0.452 and 0.274.
    for (float& w : weights) w /= sum;
}

void make_quadratic_weights(float radius, std::vector<float>& weights) {
    weights.clear();
    if (!std::isfinite(radius)) {
        throw std::invalid_argument("make_quadratic_weights: radius " + std::to_string(radius) + " is not a number");
    }
    // The loop below divides by the radius, so 0 is answered here with a single weight of 1.
    if (radius == 0.0f) {
        weights.push_back(1.0f);
        return;
    }
    const int a = static_cast<int>(std::ceil(1.5f * radius));
    const int m = a >= 5 ? a : 4;
    // The ceiling of the real quotient: 7 gives 4, not 3.
    const int b = (m + 1) / 2;
    // Picks c so that b + c is odd. Radius 3 gives a = 5, m = 5, b = 3 and c = 4, so e runs from
    // -7 to 7 and makes 15 weights; those from |e| = 5 outwards have |g| above 1.5 and are 0.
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
    // Written as a negated range because NaN fails both comparisons and is thereby refused as
    // well.
    if (!(options.accuracy > 0.0f && options.accuracy < 1.0f)) {
        throw std::invalid_argument("GaussianBlur: accuracy " + std::to_string(options.accuracy) +
                                    " is not between 0 and 1");
    }
}

UnaryKernel::Options gaussian_options(const std::array<float, 4>& radius, int edge_mode, float accuracy) {
    const GaussianBlurOptions blur{radius, accuracy};
    UnaryKernel::Options options;
    // One callback serves both directions, so rows and columns get the same weights and the same
    // scale.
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

// The fourth channel gets radius 0, for which weights() adds nothing, so it is not blurred.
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
    // Changing the radius keeps the accuracy in use; 0.001 applies only when there is no user
    // data. User data of another type makes any_cast throw.
    if (options.user_data) blur.accuracy = std::any_cast<const GaussianBlurOptions&>(*options.user_data).accuracy;
    options.user_data = std::any(blur);
    set_options(options);
}

float GaussianBlur::weights(int channel, std::vector<float>& weights, const std::optional<std::any>& user_data) {
    if (!user_data) return 1.0f;
    const auto& options = std::any_cast<const GaussianBlurOptions&>(*user_data);
    check_blur(options);
    float r = options.radius.at(static_cast<size_t>(channel));
    // Returning with the vector still empty tells compute() that this channel is not convolved.
    if (r == 0.0f) return 1.0f;
    float d = 1.0f;
    // A large radius is halved until it is at most 17, and the channel's resolution drops by the
    // same factor, which bounds the number of weights. Radius 40 goes to 20 and then 10, with d =
    // 4 and a returned scale of 0.25.
    while (r > 17.0f) {
        r /= 2.0f;
        d *= 2.0f;
    }
    const float sigma = r / 2.0f;
    // The distance from the centre, in sigmas, at which the bell exp(-t * t / 2) has fallen to the
    // accuracy: about 3.72 for 0.001.
    const float t = std::sqrt(-2.0f * std::log(options.accuracy));
    const int m1 = static_cast<int>(std::ceil(t * sigma)) + 1;
    const int m2 = static_cast<int>(std::ceil(sigma + 1.0f)) * 4 - 1;
    // The larger count wins, and setting the lowest bit makes it odd so that the bell has a middle
    // weight. For sigma 5 and accuracy 0.001, m1 = 19 + 1 = 20 and m2 = 6 * 4 - 1 = 23, so n = 23.
    int n = (m1 > m2 ? m1 : m2) | 1;
    // A negative radius passes check_blur and can bring n below zero: -10 at accuracy 0.001 gives
    // -17. Three weights are used then, where an empty set would mean no convolution.
    if (n < 4) n = 3;
    make_gaussian_weights(weights, n, sigma);
    return 1.0f / d;
}

}  // namespace vorlance
