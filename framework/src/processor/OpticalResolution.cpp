/*
 * Configures a UnaryKernel as a quadratic blur with a radius of its own for each channel. The
 * constructors pack the radii into the options through deresolution(); weights() gets them back as
 * user data and turns one channel's radius into weights.
 */
#include "vorlance/processor/OpticalResolution.h"

namespace vorlance::processor {

namespace {

UnaryKernel::Options deresolution(const std::array<float, 4>& radius, int edge_mode) {
    UnaryKernel::Options options;
    // One function serves rows and columns, so the blur reaches equally far in both directions.
    options.row_weights = &OpticalResolution::weights;
    options.column_weights = &OpticalResolution::weights;
    // weights() casts back to exactly this type; the two have to change together.
    options.user_data = std::any(DeresolutionOptions{radius});
    options.weight_factor = 1.0f;
    options.edge_mode = edge_mode;
    return options;
}

}  // namespace

OpticalResolution::OpticalResolution(const void* command_queue, const std::shared_ptr<TextureHolder>& source,
                                     const std::shared_ptr<TextureHolder>& destination,
                                     const std::array<float, 4>& radius, const ChannelsTransform& transform,
                                     int edge_mode, bool wait_until_completed, const std::string& library_path)
    : UnaryKernel(command_queue, source, destination, deresolution(radius, edge_mode), transform, wait_until_completed,
                  library_path) {}

OpticalResolution::OpticalResolution(const void* command_queue, const std::array<float, 4>& radius,
                                     const ChannelsTransform& transform, int edge_mode, bool wait_until_completed,
                                     const std::string& library_path)
    : OpticalResolution(command_queue, nullptr, nullptr, radius, transform, edge_mode, wait_until_completed,
                        library_path) {}

// One radius for the three colours and 0 for alpha: 2.5 becomes {2.5, 2.5, 2.5, 0}.
OpticalResolution::OpticalResolution(const void* command_queue, float radius, const ChannelsTransform& transform,
                                     int edge_mode, bool wait_until_completed, const std::string& library_path)
    : OpticalResolution(command_queue, {radius, radius, radius, 0.0f}, transform, edge_mode, wait_until_completed,
                        library_path) {}

OpticalResolution::~OpticalResolution() = default;

float OpticalResolution::weights(int channel, std::vector<float>& weights, const std::optional<std::any>& user_data) {
    // Cleared first, so that without user data the caller gets an empty list and not the previous
    // channel's weights.
    weights.clear();
    if (!user_data) return 1.0f;
    const auto& options = std::any_cast<const DeresolutionOptions&>(*user_data);
    // at() throws for a channel outside 0 to 3.
    make_quadratic_weights(options.radius.at(static_cast<size_t>(channel)), weights);
    return 1.0f;
}

}  // namespace vorlance::processor
