// The LUT files as other programs read them. A look of colour stages only is
// exported through Pellara's run on this program's backend; ffmpeg's lut3d
// applies the 33^3 file to the test chart and must give the film processor's
// own frame of the chart, and the colour management tools' baker must read
// every lattice size and give back the values at the lattice points.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "ExternalProgram.h"
#include "PellaraTestSupport.h"
#include "ProfileFixture.h"
#include "vorlance/colorspace/StreamInput.h"
#include "vorlance/gpu/Texture.h"
#include "vorlance/lut_generator/CubeFormat.h"
#include "vorlance/lut_generator/LutGeneration.h"
#include "vorlance/tools/TestChart.h"
#include "vorlance/user/StateProfiles.h"

namespace vorlance::lut_testing {
namespace {

namespace fs = std::filesystem;
using rgb_t = std::array<double, 3>;

// The process's profile key is named before the container opens, so that the
// film profile below can be read by the film stage.
struct ProfileKeyFirst {
    ProfileKeyFirst() { profile_test::process_key(); }
};

// The look: colour stages that work on each pixel by itself (the film
// profile with its three exposure LUTs, the film compression, the print with
// its saturation, the colour head and toning, the output blend with the
// input), and none that looks at the neighbours or the frame (grain, glows,
// vignette, damage, breath, weave, gate, chromatic aberration reduction,
// automatic expand).
struct ColourLook : ProfileKeyFirst, ExportRun {
    ColourLook() {
        profile_test::write_film_profile(
            container.string() + film.local_path, profile_test::process_key(),
            {fixtures::square_lut_png(profile_test::under_lut()), fixtures::square_lut_png(profile_test::normal_lut()),
             fixtures::square_lut_png(profile_test::over_lut())},
            film.id);
        auto& s = document.at("state");
        s["enabled"] = true;
        auto& input = s["input"];
        input["enabled"] = true;
        input["camera"]["enabled"] = false;
        input["ca_reduction"]["enabled"] = false;
        // The camera exposure compensation, the white balance and the
        // developer clip at 1 wherever they raise a channel: a hard knee
        // that no lattice of 33 points follows. They stay neutral.
        input["camera"]["exposure"]["compensation"] = 0.0;
        input["wb"]["temperature"]["value"] = 0.0;
        input["wb"]["tint"]["value"] = 0.0;
        input["developer"]["enabled"] = false;
        auto& film_stage = s["film"];
        film_stage["enabled"] = true;
        film_stage["iso_index"] = 0.3;
        // The profile's own compression bends the last cell below white
        // into a shoulder; the film compression stage stands for it.
        film_stage["compression_enabled"] = false;
        s["expand"]["enabled"] = false;
        auto& print = s["print_options"];
        print["enabled"] = true;
        print["exposure"] = -0.4;
        print["tonal_contrast"]["value"] = 20.0;
        print["saturation"]["value"] = 80.0;
        print["color_head"]["enabled"] = true;
        print["color_head"]["yellow"]["value"] = 18.0;
        print["color_head"]["magenta"]["value"] = 6.0;
        print["color_head"]["cyan"]["value"] = -10.0;
        print["toning"]["enabled"] = true;
        s["film_compression"]["enabled"] = true;
        s["output"]["clipping_colors"]["enabled"] = false;
        s["output"]["false_colors"]["enabled"] = false;
        auto& exported = s["export_options"];
        for (const char* tool : {"enabled.grain", "enabled.bloom", "enabled.halation", "enabled.vignette",
                                 "enabled.auto_expand", "enabled.film_breath", "enabled.gate_weave",
                                 "enabled.camera_profile", "enabled.film_damage", "enabled.overscan"})
            exported[tool] = false;
        write_state();
    }

    // The LUT of the look at the export resolution (0, 1, 2), written by the
    // run as a user would get it.
    fs::path export_lut(int resolution) {
        document.at("state")["export_options"]["options.resolution"] = resolution;
        write_state();
        const fs::path target = folder / ("look-" + std::to_string(resolution) + ".cube");
        RecordingDialogs dialogs;
        dialogs.answer = {target.string()};
        EXPECT_EQ(lut_generator::run_pellara(options(), this_build(), dialogs), 0);
        EXPECT_TRUE(dialogs.alerts.empty()) << (dialogs.alerts.empty() ? "" : dialogs.alerts.front());
        return target;
    }

    // The state the run rendered the lattice with: read from the same file
    // against the same container, with the LUT's export switches, once a run
    // has set the generator's process up (its print media list among it).
    State lut_state_of_file() {
        State state;
        std::ifstream in(state_file);
        const Error loaded = load_state(state, in, *user, std::make_shared<processor::video::StreamInputPlugin>());
        EXPECT_FALSE(loaded) << loaded.message();
        return lut_generator::lut_state(state);
    }
};

// The film processor's own frame of an image (display-encoded RGBA floats),
// in the generator's GPU settings.
tools::Image render(const State& state, const tools::Image& image) {
    lut_generator::use_lut_gpu_settings();
    const void* queue = test::queue();
    const TextureDesc desc = test::texture_desc(image.width, image.height, 1, TextureDesc::rgba32float);
    const auto source = TextureHolder::Make(queue, desc, image.rgba.data());
    const auto destination = TextureHolder::Make(queue, desc);
    const auto film = lut_generator::make_lut_film_processor(queue, state);
    film->set_source(source);
    film->set_destination(destination);
    film->update(state);
    film->process();
    tools::Image out{image.width, image.height, {}};
    if (const Error error = destination->get_bytes(out.rgba)) ADD_FAILURE() << error.message();
    return out;
}

// A lattice of a .cube file, red fastest.
struct Lattice {
    size_t n = 0;
    std::vector<float> values;

    rgb_t at(size_t r, size_t g, size_t b) const {
        const size_t i = ((b * n + g) * n + r) * 3;
        return {values[i], values[i + 1], values[i + 2]};
    }

    // Tetrahedral interpolation, as lut3d's interp=tetrahedral: the cell is
    // split along its main diagonal, and the point's tetrahedron runs from
    // the cell's first corner to its last, one axis at a time in the order
    // of the point's fractions, largest first.
    rgb_t tetrahedral(double red, double green, double blue) const {
        const double scale = static_cast<double>(n - 1);
        const double x[3] = {std::clamp(red, 0.0, 1.0) * scale, std::clamp(green, 0.0, 1.0) * scale,
                             std::clamp(blue, 0.0, 1.0) * scale};
        size_t corner[3];
        double f[3];
        for (int a = 0; a < 3; ++a) {
            corner[a] = std::min(static_cast<size_t>(x[a]), n - 2);
            f[a] = x[a] - static_cast<double>(corner[a]);
        }
        int order[3] = {0, 1, 2};
        std::stable_sort(order, order + 3, [&](int a, int b) { return f[a] > f[b]; });
        rgb_t previous = at(corner[0], corner[1], corner[2]);
        rgb_t out = previous;
        for (const int axis : order) {
            ++corner[axis];
            const rgb_t next = at(corner[0], corner[1], corner[2]);
            for (int k = 0; k < 3; ++k) out[k] += f[axis] * (next[k] - previous[k]);
            previous = next;
        }
        return out;
    }
};

Lattice read_lattice(const fs::path& path) {
    Lattice lattice;
    lattice.values = cube_values(read_file(path), lattice.n);
    EXPECT_EQ(lattice.values.size(), lattice.n * lattice.n * lattice.n * 3) << path;
    return lattice;
}

// A lattice of the same size whose entry (r, g, b) holds `entry(r, g, b)`,
// as a .cube file.
void write_lattice(const fs::path& path, size_t n, const std::function<rgb_t(size_t, size_t, size_t)>& entry) {
    std::ofstream out(path, std::ios::trunc);
    out << "LUT_3D_SIZE " << n << "\n";
    char line[96];
    for (size_t b = 0; b < n; ++b)
        for (size_t g = 0; g < n; ++g)
            for (size_t r = 0; r < n; ++r) {
                const rgb_t v = entry(r, g, b);
                std::snprintf(line, sizeof line, "%.7f %.7f %.7f\n", v[0], v[1], v[2]);
                out << line;
            }
}

// An image of count^3 pixels, one for each point (position(r), position(g),
// position(b)), red fastest: count^2 wide and count high.
tools::Image grid_image(size_t count, const std::function<double(size_t)>& position) {
    tools::Image image{static_cast<int>(count * count), static_cast<int>(count), {}};
    image.rgba.reserve(count * count * count * 4);
    for (size_t b = 0; b < count; ++b)
        for (size_t g = 0; g < count; ++g)
            for (size_t r = 0; r < count; ++r)
                for (double v : {position(r), position(g), position(b), 1.0})
                    image.rgba.push_back(static_cast<float>(v));
    return image;
}

// The largest difference of the colour channels of two images of one size.
double largest_difference(const tools::Image& a, const tools::Image& b, bool clamp_b) {
    double worst = 0.0;
    for (size_t i = 0; i < a.rgba.size(); ++i) {
        if (i % 4 == 3) continue;
        const double v = clamp_b ? std::clamp<double>(b.rgba[i], 0.0, 1.0) : b.rgba[i];
        worst = std::max(worst, std::fabs(a.rgba[i] - v));
    }
    return worst;
}

// lut3d=file=<cube>:interp=tetrahedral over the 16-bit PNG, into a 16-bit PNG.
tools::Image apply_with_ffmpeg(const fs::path& image, const fs::path& cube, const fs::path& out) {
    const program_run_t run =
        run_program({"ffmpeg", "-nostdin", "-hide_banner", "-loglevel", "error", "-y", "-i", image.string(), "-vf",
                     "lut3d=file='" + cube.string() + "':interp=tetrahedral", "-pix_fmt", "rgb48le", out.string()});
    EXPECT_TRUE(run.succeeded()) << run.output;
    return tools::read_png(out.string());
}

// How far a LUT may lie from the look it was made of, for this look at 33
// points per axis: the largest difference between the tetrahedral reading of
// the file at the centres of its cells (where a lattice reading is furthest
// from its points) and the processor at those centres. Measured 0.0085 on
// PoCL and on the CUDA stand-in, in the cells next to a full channel, where
// the look bends the most (half the cells stay under 0.0003, 99 in 100 under
// 0.0052).
constexpr double interpolation_bound = 0.01;
// ffmpeg reads and writes 16-bit values (v / 65535, and back truncated, up to
// one step below) and interpolates in single precision; one more step of
// room.
constexpr double quantisation_bound = 2.0 / 65535.0;

// How far a lattice point of a file may lie from the processor at that
// point: the processor renders each node's colour itself, so only the six
// decimals of the file (half a unit of the last, 5e-7) and the float
// arithmetic lie between them.
constexpr double lattice_point_bound = 1e-5;

// The processor's frame of the file's node colours (i / (N - 1) on each axis,
// red fastest), and the file's values in the same image.
struct NodesAgainstProcessor {
    tools::Image processed;
    tools::Image read;
};
NodesAgainstProcessor nodes_against_processor(const State& state, size_t n, const std::vector<float>& values) {
    const tools::Image points = grid_image(n, [&](size_t i) { return double(i) / (n - 1); });
    NodesAgainstProcessor out{render(state, points), points};
    for (size_t i = 0; i < values.size() / 3; ++i)
        std::copy_n(values.begin() + 3 * i, 3, out.read.rgba.begin() + 4 * i);
    return out;
}

TEST(PellaraLutReaders, FfmpegAppliesTheLutAsTheFilmProcessorRendersTheImage) {
    if (!program_on_path("ffmpeg")) GTEST_SKIP() << "ffmpeg is not installed";
    ColourLook look;
    const fs::path cube = look.export_lut(1);
    const Lattice lattice = read_lattice(cube);
    ASSERT_EQ(lattice.n, 33u);
    const State state = look.lut_state_of_file();

    // The centres of all 32^3 cells, through the processor and read from the file.
    const size_t cells = lattice.n - 1;
    const tools::Image centres = grid_image(cells, [&](size_t i) { return (i + 0.5) / cells; });
    const tools::Image processed_centres = render(state, centres);
    tools::Image read_centres = centres;
    for (size_t i = 0; i < centres.rgba.size(); i += 4) {
        const rgb_t v = lattice.tetrahedral(centres.rgba[i], centres.rgba[i + 1], centres.rgba[i + 2]);
        std::copy(v.begin(), v.end(), read_centres.rgba.begin() + i);
    }
    const double interpolation_error = largest_difference(read_centres, processed_centres, false);
    std::printf("interpolation error at the cell centres: %.6f\n", interpolation_error);
    EXPECT_LE(interpolation_error, interpolation_bound);
    // The look is far from the identity: the check below means something.
    EXPECT_GT(largest_difference(centres, processed_centres, false), 0.1);

    // The chart as a 16-bit PNG; the processor gets the values ffmpeg reads.
    const fs::path chart = look.folder / "chart.png";
    tools::write_png16(chart.string(), tools::make_test_chart(320, 180));
    const tools::Image input = tools::read_png(chart.string());
    const tools::Image expected = render(state, input);
    const double tolerance = interpolation_bound + quantisation_bound;
    const double error = largest_difference(apply_with_ffmpeg(chart, cube, look.folder / "ffmpeg.png"), expected, true);
    std::printf("ffmpeg against the processor: %.6f (tolerance %.6f)\n", error, tolerance);
    EXPECT_LE(error, tolerance);

    // What a misplaced lattice would give: each lies well outside the
    // tolerance (the nearest, a lattice half a cell off, at 0.046).
    const size_t n = lattice.n;
    struct Fault {
        const char* name;
        std::function<rgb_t(size_t, size_t, size_t)> entry;  // of the faulty file's entry (r, g, b)
    };
    const std::vector<Fault> faults = {
        {"blue fastest", [&](size_t r, size_t g, size_t b) { return lattice.at(b, g, r); }},
        {"red and green transposed", [&](size_t r, size_t g, size_t b) { return lattice.at(g, r, b); }},
        {"red axis flipped", [&](size_t r, size_t g, size_t b) { return lattice.at(n - 1 - r, g, b); }},
        {"lattice over 0 .. (N - 1) / N",
         [&](size_t r, size_t g, size_t b) {
             return lattice.tetrahedral(double(r) / n, double(g) / n, double(b) / n);
         }},
        {"half a texel off",
         [&](size_t r, size_t g, size_t b) {
             return lattice.tetrahedral((r + 0.5) / n, (g + 0.5) / n, (b + 0.5) / n);
         }},
    };
    for (const Fault& fault : faults) {
        SCOPED_TRACE(fault.name);
        const fs::path faulty = look.folder / "faulty.cube";
        write_lattice(faulty, n, fault.entry);
        const double faulty_error =
            largest_difference(apply_with_ffmpeg(chart, faulty, look.folder / "faulty.png"), expected, true);
        std::printf("%s: %.6f\n", fault.name, faulty_error);
        EXPECT_GT(faulty_error, 2 * tolerance);
    }
}

// The baker of the colour management tools reads each file, bakes it anew at
// its own size and gives back its entries; and its reading of them, red
// fastest over 0 .. 1, is the processor's look at the lattice points.
TEST(PellaraLutReaders, TheColourManagementBakerReadsEverySize) {
    if (!program_on_path("ociobakelut")) GTEST_SKIP() << "ociobakelut is not installed";
    ColourLook look;
    for (int resolution : {0, 1, 2}) {
        const size_t n = vorlance::lut_sizes[static_cast<size_t>(resolution)];
        SCOPED_TRACE(n);
        const fs::path cube = look.export_lut(resolution);
        const Lattice lattice = read_lattice(cube);
        ASSERT_EQ(lattice.n, n);
        const fs::path baked = look.folder / ("baked-" + std::to_string(n) + ".cube");
        const program_run_t run = run_program({"ociobakelut", "--lut", cube.string(), "--format", "resolve_cube",
                                               "--cubesize", std::to_string(n), baked.string()});
        ASSERT_TRUE(run.succeeded()) << run.output;
        const Lattice back = read_lattice(baked);
        ASSERT_EQ(back.n, n);
        ASSERT_EQ(back.values.size(), lattice.values.size());
        // Six decimals in the baked file.
        double worst = 0.0;
        for (size_t i = 0; i < lattice.values.size(); ++i)
            worst = std::max(worst, std::fabs(double(back.values[i]) - lattice.values[i]));
        EXPECT_LE(worst, 1e-5);

        const auto nodes = nodes_against_processor(look.lut_state_of_file(), n, back.values);
        const double error = largest_difference(nodes.read, nodes.processed, false);
        std::printf("baker's lattice of %zu points against the processor: %.6f\n", n, error);
        EXPECT_LE(error, lattice_point_bound + 1e-6);  // the baker's own six decimals on top
    }
}

// Every node of a file of each size is the processor's value for that node's
// colour, as the processor renders an image of those colours.
TEST(PellaraLutReaders, EveryNodeIsTheProcessorsValueForItsColour) {
    ColourLook look;
    for (int resolution : {0, 1, 2}) {
        const size_t n = vorlance::lut_sizes[static_cast<size_t>(resolution)];
        SCOPED_TRACE(n);
        const Lattice lattice = read_lattice(look.export_lut(resolution));
        ASSERT_EQ(lattice.n, n);
        ASSERT_EQ(lattice.values.size(), n * n * n * 3);
        const auto nodes = nodes_against_processor(look.lut_state_of_file(), n, lattice.values);
        // The look moves the colours well away from the identity: a file of
        // the lattice itself would pass for want of a look.
        EXPECT_GT(largest_difference(nodes.read, grid_image(n, [&](size_t i) { return double(i) / (n - 1); }), false),
                  0.05);
        const double error = largest_difference(nodes.read, nodes.processed, false);
        std::printf("lattice of %zu points against the processor: %.7f\n", n, error);
        EXPECT_LE(error, lattice_point_bound);
    }
}

}  // namespace
}  // namespace vorlance::lut_testing
