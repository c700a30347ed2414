/*
 * Turns eight corner offsets into a 3x3 perspective matrix and gives that matrix to a kernel run.
 * make_warp_matrix solves for the matrix with OpenCV and falls back to the identity. WarpKernel
 * makes a buffer from the result in its constructor and binds it in setup.
 */
#include "vorlance/damage/PatchWarp.h"

#include <cmath>

#include <opencv2/core.hpp>
#include <opencv2/imgproc.hpp>

#include "vorlance/framework/shaders/shared/PatchParams"

namespace vorlance {

namespace {

constexpr std::array<float, 9> identity_warp = {1.f, 0.f, 0.f, 0.f, 1.f, 0.f, 0.f, 0.f, 1.f};

}  // namespace

// Offsets come in x, y pairs for the corners (0,1), (1,1), (1,0), (0,0), and positive values move
// a corner inwards. With o[0] = 0.1 and o[1] = 0.2, corner (0,1) goes to (0.1, 0.8).
void make_warp_matrix(const std::array<float, 8>& o, std::array<float, 9>& warp, bool warp_enabled) {
    // Written first so that each early return below leaves the identity.
    warp = identity_warp;
    if (!warp_enabled) return;
    const cv::Point2f source[4] = {{0.f, 1.f}, {1.f, 1.f}, {1.f, 0.f}, {0.f, 0.f}};
    const cv::Point2f target[4] = {{o[0], 1.f - o[1]}, {1.f - o[2], 1.f - o[3]}, {1.f - o[4], o[5]}, {o[6], o[7]}};
    const cv::Mat h = cv::getPerspectiveTransform(source, target);
    // Corners that fold onto a line admit no transform: the solver then leaves
    // a matrix that sends the whole square to one point, or one that is no
    // number. The patch keeps its shape instead.
    const double determinant = cv::determinant(h);
    if (!std::isfinite(determinant) || std::fabs(determinant) < 1e-12) return;
    // Filled apart from warp, so a return halfway through the loops leaves no mixed matrix behind.
    std::array<float, 9> result{};
    for (int row = 0; row < 3; ++row) {
        for (int column = 0; column < 3; ++column) {
            const double value = h.at<double>(row, column);
            if (!std::isfinite(value)) return;
            // Stored column by column: the x translation h(0,2) lands in result[6].
            result[column * 3 + row] = static_cast<float>(value);
        }
    }
    warp = result;
}

const std::string WarpKernel::kernel_name = "kernel_warp";

WarpKernel::WarpKernel(const void* command_queue, const std::shared_ptr<TextureHolder>& source,
                       const std::shared_ptr<TextureHolder>& destination, const std::array<float, 9>& warp,
                       bool wait_until_completed, const std::string& library_path)
    : Kernel(command_queue, kernel_name, source, destination, wait_until_completed, library_path),
      warp_buffer_(MemoryHolder::Make(command_queue, warp.data(), sizeof(float) * warp.size())) {}

WarpKernel::~WarpKernel() = default;

void WarpKernel::process() {
    // Without a destination the run is skipped silently.
    if (get_destination()) Kernel::process();
}

void WarpKernel::setup(CommandEncoder& encoder) {
    encoder.set(warp_buffer_, VRLN_Warp_warp_array);
}

}  // namespace vorlance
