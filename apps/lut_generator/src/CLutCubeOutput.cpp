/*
 * Resamples a lookup table on the GPU at construction and, on each insertion into a stream, copies
 * the resulting texture to host memory for write_cube_text to format. The command queue serves
 * both steps, so it must outlive the last insertion.
 */
#include "vorlance/lut_generator/CLutCubeOutput.h"

#include <stdexcept>
#include <string>

#include "vorlance/gpu/Settings.h"
#include "vorlance/lut_generator/CubeFormat.h"

namespace vorlance {

namespace {

// Runs in the initializer list, so a bad resolution, such as 3, throws before the constructor body
// starts GPU work.
size_t checked_lut_size(int resolution) {
    const size_t n = lut_size_of_resolution(resolution);
    if (n == 0) {
        throw std::out_of_range("CLutCubeOutput: the export resolution " + std::to_string(resolution) +
                                " is none of 0, 1, 2");
    }
    return n;
}

}  // namespace

CLutCubeOutput::CLutCubeOutput(const void* command_queue, const CLut& source, const states::Export& export_options,
                               const std::string& title, const std::string& comment)
    : command_queue(command_queue),
      title(cube_title(title)),
      comment(cube_comment(comment)),
      lut_size(checked_lut_size(export_options.options.resolution)) {
    // Direction 2 (none): the table is resampled as it is, without a colour
    // transform; the default stream space is only stored.
    constexpr int no_transform = 2;
    // Built in the body because lut is declared before lut_size: in the initializer list it would
    // read lut_size unset.
    lut = std::make_shared<CLutTransform>(command_queue, source, CLut::lut_3d, lut_size, states::StreamSpace(),
                                          no_transform, default_wait_until_completed.load(), std::string());
}

std::ostream& operator<<(std::ostream& out, const CLutCubeOutput& cube) {
    const CLut3DCopyFunction copy(cube.command_queue, cube.lut->get_texture(), cube.lut->get_lut_size(), true,
                                  std::string());
    const std::vector<float>& data = copy.get_data();
    // Cleaning the stored title and comment again changes nothing: "# x" keeps its single "# ".
    write_cube_text(out, cube.title, cube.comment, copy.get_lut_size(), data.data(), data.size());
    return out;
}

}  // namespace vorlance
