// render_looks OUT_DIR [WIDTH HEIGHT]: renders the test chart through the
// default look and a strong one with the film processor on the OpenCL
// backend, and writes OUT_DIR/chart.png (the input), OUT_DIR/<look>.png for
// each look and OUT_DIR/before_after.png (the input and the strong look side
// by side, each at half size). The chart is written as a PNG first and
// decoded from it, as an image from outside would be.
#include <cstdio>
#include <cstdlib>
#include <exception>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

#include "vorlance/gpu/DeviceCache.h"
#include "vorlance/gpu/Texture.h"
#include "vorlance/gpu/TextureInput.h"
#include "vorlance/processor/Film.h"
#include "vorlance/tools/SampleLooks.h"
#include "vorlance/tools/TestChart.h"

namespace {

using vorlance::tools::Image;

// Binary mode keeps the PNG bytes as they are on disk. An empty file gives an empty vector, and
// the failure then shows up when the image is decoded.
std::vector<uint8_t> read_file(const std::filesystem::path& path) {
    std::ifstream in(path, std::ios::binary);
    if (!in) throw std::runtime_error("could not open " + path.string());
    return std::vector<uint8_t>(std::istreambuf_iterator<char>(in), {});
}

// The queue borrowed for the run, given back however the run ends.
class BorrowedQueue {
public:
    // The member is set before the test, and a constructor that throws never runs its destructor,
    // so a null queue is not handed back to the cache.
    BorrowedQueue() : queue_(vorlance::gpu_device_cache::instance().get_default_command_queue()) {
        if (!queue_) throw std::runtime_error("no OpenCL device to render on");
    }
    ~BorrowedQueue() { vorlance::gpu_device_cache::instance().return_command_queue(queue_); }
    // A copy would return the same queue a second time when it is destroyed.
    BorrowedQueue(const BorrowedQueue&) = delete;
    BorrowedQueue& operator=(const BorrowedQueue&) = delete;
    const void* get() const { return queue_; }

private:
    const void* queue_;
};

// Each call builds its own input, destination and film on the borrowed queue, so no object here
// carries over from one look to the next. The result is copied out into an Image before these
// objects go away.
Image render(const void* queue, const std::vector<uint8_t>& png, const std::string& look) {
    vorlance::TextureInput input(queue, vorlance::TextureDesc::rgba32float);
    // The Error tests true when it holds a failure, so the body runs only when decoding did not
    // succeed.
    if (const vorlance::Error error = input.load_from_image(png))
        throw std::runtime_error("could not decode the chart: " + error.message());
    const std::shared_ptr<vorlance::TextureHolder> source = input.get_texture();
    // Starting from the source's description gives the destination the same size and pixel format;
    // only the label differs.
    vorlance::TextureDesc desc = source->get_desc();
    desc.label = "render_looks destination";
    const auto destination = vorlance::TextureHolder::Make(queue, desc, nullptr, false);

    const vorlance::State state = vorlance::tools::sample_look(look);
    vorlance::processor::Film film(queue, state, nullptr, nullptr, nullptr, true, "");
    // Both textures and the state are in place before process() runs, since that call does the
    // rendering.
    film.set_source(source);
    film.set_destination(destination);
    film.update(state);
    film.process();

    Image image;
    image.width = static_cast<int>(destination->get_width());
    image.height = static_cast<int>(destination->get_height());
    if (const vorlance::Error error = destination->get_bytes(image.rgba))
        throw std::runtime_error("could not read the rendered frame: " + error.message());
    return image;
}

// Every other pixel of every other row.
Image half(const Image& image) {
    // Plain sampling without averaging, so detail one pixel wide can vanish. An odd last column or
    // row is dropped: a width of 5 gives 2, taken from columns 0 and 2, which also keeps the reads
    // inside the source.
    Image small;
    small.width = image.width / 2;
    small.height = image.height / 2;
    small.rgba.resize(static_cast<size_t>(small.width) * small.height * 4);
    for (int y = 0; y < small.height; ++y)
        for (int x = 0; x < small.width; ++x)
            for (int c = 0; c < 4; ++c)
                small.rgba[(static_cast<size_t>(y) * small.width + x) * 4 + c] =
                    image.rgba[(static_cast<size_t>(2 * y) * image.width + 2 * x) * 4 + c];
    return small;
}

// The height comes from the left image alone, so the right one must have at least as many rows.
// Here both are halves of pictures of one size: two of 480 x 270 make one of 960 x 270.
Image side_by_side(const Image& left, const Image& right) {
    Image both;
    both.width = left.width + right.width;
    both.height = left.height;
    both.rgba.resize(static_cast<size_t>(both.width) * both.height * 4);
    for (int y = 0; y < both.height; ++y) {
        std::copy_n(&left.rgba[static_cast<size_t>(y) * left.width * 4], static_cast<size_t>(left.width) * 4,
                    &both.rgba[static_cast<size_t>(y) * both.width * 4]);
        // The right half begins left.width pixels into the row. With two halves 480 wide, row 1 of
        // the left goes to pixel 960 and row 1 of the right to pixel 1440.
        std::copy_n(&right.rgba[static_cast<size_t>(y) * right.width * 4], static_cast<size_t>(right.width) * 4,
                    &both.rgba[(static_cast<size_t>(y) * both.width + left.width) * 4]);
    }
    return both;
}

}  // namespace

// Width and height come together or not at all, so a single size is refused. The exit code is 2
// for wrong usage and 1 for a failure while running.
int main(int argc, char** argv) {
    if (argc != 2 && argc != 4) {
        std::fprintf(stderr, "usage: %s OUT_DIR [WIDTH HEIGHT]\n", argv[0]);
        return 2;
    }
    try {
        const std::filesystem::path out = argv[1];
        std::filesystem::create_directories(out);
        // atoi gives 0 for text that is no number; make_test_chart then throws because the size is
        // under 16, and the run ends with code 1.
        const int width = argc == 4 ? std::atoi(argv[2]) : 960;
        const int height = argc == 4 ? std::atoi(argv[3]) : 540;
        const Image chart = vorlance::tools::make_test_chart(width, height);
        vorlance::tools::write_png16((out / "chart.png").string(), chart);
        const std::vector<uint8_t> png = read_file(out / "chart.png");

        // Declared inside the try block, so unwinding returns the queue before the handler prints
        // the error. The chart is already on disk by now and stays there when no device is found.
        BorrowedQueue queue;
        Image strong;
        // The order matters: `strong` keeps the last picture rendered, so the look meant for
        // before_after.png has to stand last.
        for (const char* look : {"default", "halation_bloom"}) {
            const Image rendered = render(queue.get(), png, look);
            vorlance::tools::write_png16((out / (std::string(look) + ".png")).string(), rendered);
            std::printf("%s\n", (out / (std::string(look) + ".png")).c_str());
            strong = rendered;
        }
        // The left half is the chart as drawn in memory, not the copy decoded from chart.png.
        vorlance::tools::write_png16((out / "before_after.png").string(), side_by_side(half(chart), half(strong)));
        std::printf("%s\n", (out / "before_after.png").c_str());
    } catch (const std::exception& error) {
        std::fprintf(stderr, "render_looks: %s\n", error.what());
        return 1;
    }
    return 0;
}
