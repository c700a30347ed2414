// The pixel conversion's cases and benchmark workloads in the backend probe
// modules of its cross-backend table (PixelsTable.cpp holds the table and
// the host references). Frames live in device buffers of the library, as
// the renders hand them over.
#include <map>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

#include "PixelsInputs.h"
#include "ProbeCases.h"
#include "vorlance/gpu/MemoryHolder.h"

namespace vorlance::cross_backend {

namespace {

using plugin::pixels_cases::PixelCase;
namespace inputs = plugin::pixels_cases;

// Uploads the seeded frame to a device buffer and reads the converted texture back as floats. The
// source memory goes to the constructor, so no separate set call is made here, unlike in the
// benchmark below.
std::vector<float> into_texture(const PixelCase& c) {
    const std::vector<uint8_t> bytes = inputs::frame_bytes(c.layout.storage);
    const auto memory = MemoryHolder::Make(probe_queue(), bytes.data(), bytes.size());
    // The row pitch includes the padding: an 8-bit frame has 37 * 4 * 1 + 16 = 164 bytes per row,
    // a 32-bit float one 608. It must match the pitch frame_bytes used, or rows after the first
    // would be read from the wrong offset.
    plugin::Buffer2Texture convert(probe_queue(), memory->get_memory(), inputs::frame_width, inputs::frame_height,
                                   inputs::row_bytes(c.layout.storage, inputs::frame_width), c.format, c.depth, true,
                                   true, "");
    return floats_of(convert.get_texture());
}

// Writes the test texture into a padded buffer and decodes that on the host. pixels_of visits only
// the 64 pixels of each row, so whatever the padding holds never reaches the result.
std::vector<float> out_of_texture(const PixelCase& c) {
    const std::vector<float> image = image_with_specials();
    const auto texture =
        make_test_texture(inputs::texture_width, inputs::texture_height, 1, TextureDesc::rgba32float, image.data());
    const size_t row = inputs::row_bytes(c.layout.storage, inputs::texture_width);
    const auto memory = MemoryHolder::Make(probe_queue(), row * inputs::texture_height);
    plugin::BufferFromTexture(probe_queue(), row, c.format, c.depth, memory->get_memory(), texture, true, true, "");
    std::vector<uint8_t> bytes;
    // A nonzero result means the read failed; throwing keeps unread bytes from being decoded as
    // pixels.
    if (memory->get_bytes(bytes)) throw std::runtime_error("the buffer could not be read");
    return inputs::pixels_of(c.layout.storage, bytes, inputs::texture_width, inputs::texture_height);
}

// A 1920 x 1080 frame in a device buffer of the layout and its float
// texture; a run converts one into the other once and waits for it.
Workload conversion(int format, int depth, size_t pixel_bytes, bool into) {
    // The outer lambda does the setup and returns the body to run. Both capture by copy because
    // they outlive the scope that made them.
    return [=] {
        constexpr size_t width = 1920;
        constexpr size_t height = 1080;
        // Rows are tightly packed here, unlike in the cases: 7680 bytes at 4 bytes per pixel.
        const size_t row = width * pixel_bytes;
        const std::vector<uint8_t> bytes(row * height, 0x3C);
        auto memory = MemoryHolder::Make(probe_queue(), bytes.data(), bytes.size());
        const std::vector<float> image = test_image(width, height, 5);
        auto texture = make_test_texture(width, height, 1, TextureDesc::rgba32float, image.data());
        if (into) {
            // Built without a source; each run hands the buffer over through set, so one converter
            // is reused.
            auto convert = std::make_shared<plugin::Buffer2Texture>(probe_queue(), nullptr, width, height, row, format,
                                                                    depth, true, true, "");
            return std::function<void()>([=] { convert->set(memory->get_memory(), width, height, row, true, false); });
        }
        return std::function<void()>([=] {
            // This direction constructs a new converter in every run, so its construction is part
            // of the measured work.
            plugin::BufferFromTexture(probe_queue(), row, format, depth, memory->get_memory(), texture, true, true, "");
        });
    };
}

}  // namespace

const std::map<std::string, CaseBody>& case_bodies() {
    static const std::map<std::string, CaseBody> bodies = [] {
        std::map<std::string, CaseBody> all;
        for (const PixelCase& c : inputs::cases()) {
            // Capturing by reference works because c refers to an element of the static vector in
            // cases(), which outlives the loop.
            all[c.name] = [&c] { return c.into_texture ? into_texture(c) : out_of_texture(c); };
        }
        return all;
    }();
    return bodies;
}

const std::map<std::string, Workload>& workloads() {
    using namespace plugin;
    // The third argument must be four channels of the depth's size, as in 4 * 16 / 8 = 8. Building
    // this map allocates no frames; that waits until a workload is called.
    static const std::map<std::string, Workload> all = {
        {"pixels_in_8b_1920x1080", conversion(argb, 8, 4, true)},
        {"pixels_out_8b_1920x1080", conversion(argb, 8, 4, false)},
        {"pixels_in_16b_1920x1080", conversion(argb, 16, 8, true)},
        {"pixels_out_16b_1920x1080", conversion(argb, 16, 8, false)},
        {"pixels_in_32b_1920x1080", conversion(argb, 32, 16, true)},
        {"pixels_out_32b_1920x1080", conversion(argb, 32, 16, false)},
        {"pixels_in_16f_1920x1080", conversion(bgra16f, 16, 8, true)},
        {"pixels_out_16f_1920x1080", conversion(bgra16f, 16, 8, false)},
        {"pixels_in_vuya_8b_1920x1080", conversion(vuya, 8, 4, true)},
        {"pixels_out_vuya_8b_1920x1080", conversion(vuya, 8, 4, false)},
    };
    return all;
}

}  // namespace vorlance::cross_backend
