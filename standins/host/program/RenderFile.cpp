/*
 * Renders one PNG through a plug-in with a sample look and writes the result as a 16-bit PNG. The
 * picture and the look are read first; then the plug-in is loaded and taken through global and
 * parameter set-up, and the look is set into its default parameters before the single smart
 * render. Pixels go from the picture's RGBA order to the worlds' ARGB and back.
 */
#include "RenderFile.h"

#include <chrono>
#include <cstdio>
#include <exception>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

#include "vorlance/plugin/Params.h"
#include "vorlance/testhost/Host.h"
#include "vorlance/tools/SampleLooks.h"
#include "vorlance/tools/TestChart.h"

namespace vorlance::testhost {

// Gives 0 once the PNG is written, 2 when the plug-in does not load, and 1 when a step throws a
// standard exception, set-up and render errors included.
int render_file(const render_file_options_t& options) {
    try {
        const tools::Image image = tools::read_png(options.input);
        const State look = tools::sample_look(options.look);
        auto library = PluginLibrary::Make(options.plugin);
        if (!library) {
            std::fprintf(stderr, "render: %s\n", library.error().message().c_str());
            return 2;
        }
        Host host(*library);
        if (host.global_setup().error != PF_Err_NONE) throw std::runtime_error("global set-up failed");
        if (host.params_setup().error != PF_Err_NONE) throw std::runtime_error("parameter set-up failed");
        ParamArray params = host.default_params();
        plugin::set_params_from_state(params.pointers(), look);

        const WorldShape shape{image.width, image.height, 0, false};
        auto input = World::Make(PixelLayout::argb32f, shape);
        auto output = World::Make(PixelLayout::argb32f, shape);
        std::vector<std::array<double, 4>> pixels(size_t(image.width) * size_t(image.height));
        // Alpha moves to the front: RGBA (0.1, 0.2, 0.3, 1) becomes {1, 0.1, 0.2, 0.3}.
        for (size_t i = 0; i < pixels.size(); ++i)
            pixels[i] = {image.rgba[i * 4 + 3], image.rgba[i * 4 + 0], image.rgba[i * 4 + 1], image.rgba[i * 4 + 2]};
        input->set_pixels(pixels);
        SmartRenderCall call;
        call.input = input.get();
        call.output = output.get();
        call.bit_depth = 32;
        std::printf("rendering %s (%d x %d) through %s with the look \"%s\"\n", options.input.c_str(), image.width,
                    image.height, options.plugin.c_str(), options.look.c_str());
        // Without the flush a buffered stdout could hold this line back until after the render.
        std::fflush(stdout);
        // The time covers the smart render alone, not set-up, pixel conversion or PNG writing.
        const auto start = std::chrono::steady_clock::now();
        const PF_Err error = host.smart_render(params, call).error;
        const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
        if (error != PF_Err_NONE) throw std::runtime_error("the smart render answered " + std::to_string(error));

        // The copy brings the size and a full buffer; the loop then overwrites its values, turning
        // ARGB back into RGBA.
        tools::Image rendered = image;
        const auto out = output->pixels();
        for (size_t i = 0; i < out.size(); ++i) {
            rendered.rgba[i * 4 + 0] = float(out[i][1]);
            rendered.rgba[i * 4 + 1] = float(out[i][2]);
            rendered.rgba[i * 4 + 2] = float(out[i][3]);
            rendered.rgba[i * 4 + 3] = float(out[i][0]);
        }
        tools::write_png16(options.output, rendered);
        std::printf("rendered in %.1f s: %s\n", seconds, options.output.c_str());
        host.global_setdown();
        return 0;
    } catch (const std::exception& error) {
        std::fprintf(stderr, "render: %s\n", error.what());
        return 1;
    }
}

}  // namespace vorlance::testhost
