// Draws the compiled-in film gate and perforation frames and writes one table
// as a packed file of RGBA PNG files (8 bits per channel, one IDAT chunk, a
// pHYs and a tEXt chunk).
//
//   gen_gate_frames <table name> <output file> [summary file]   e.g. gate_frames_super_8mm_133_neat_normal
//   gen_gate_frames --list                          the 42 table names in order
//
// Gate frames (Neat Normal, Neat Sharp, Neat Rounded): the format's frame size,
// opaque black outside the gate opening and transparent inside, with rounded
// corners and a soft edge that wanders a few pixels. Empty frames: one fully
// transparent frame (255, 255, 255, 0). Perforation strips: transparent but for
// the holes, black (table "_a") or white (table "_b"), with the same holes in
// both.
//
// A picture's random stream is seeded from what the picture shows (frame
// size, opening, shape, variant; strip layout, variant), not from the table's
// name. Tables that show the same thing are therefore byte for byte equal:
// Standard 16mm's Neat tables and Academy Super 35mm's, the three 16 mm
// formats' perforation tables, and the empty tables of equal frame size. The
// build generates each distinct table once and embeds its file for every table
// that shows it.

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <exception>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "vorlance/gen/PackFile.h"
#include "vorlance/gen/PngWriter.h"
#include "vorlance/gen/Random.h"
#include "vorlance/gen/Summary.h"

namespace {

using vorlance::gen::Rng;

struct Hole {
    double col0, col1, row0, row1;  // extent, pixels from the strip's top left
};

struct Strip {
    const char* key;  // what the strip shows; equal keys, equal pictures
    int width;
    double radius;  // corner radius of the holes
    std::vector<Hole> holes;
};

struct Format {
    const char* id;  // the format id without "film_gates_"
    int width, height;
    double x0, y0, x1, y1;  // gate opening: corner0 and corner2
    const Strip* strip;
};

// Hole layouts: a hole of about 222 rows every ~560 rows on 35 mm and 65 mm
// stock, one large hole per frame on Super 8, and on 16 mm one hole that the
// frame line cuts in two (its upper part at the bottom of the strip, its lower
// part at the top: the hole runs past the last row and wraps round).
const Strip super_8mm_strip{"super_8mm", 1077, 80, {{266, 855, 778, 1513}}};
const Strip strip_16mm{"16mm", 663, 60, {{99, 565, 2076, 2254 + 199}}};
const Strip academy_35mm_strip{
    "35mm_4perf",
    791,
    32,
    {{226, 559, 173, 395}, {226, 559, 735, 957}, {226, 559, 1293, 1515}, {226, 559, 1854, 2076}}};
const Strip widescreen_35mm_strip{
    "35mm_3perf", 790, 32, {{226, 558, 154, 376}, {226, 558, 714, 936}, {226, 558, 1272, 1494}}};
const Strip panavision_65mm_strip{"65mm_5perf",
                                  790,
                                  32,
                                  {{226, 559, 175, 397},
                                   {226, 559, 736, 958},
                                   {226, 559, 1296, 1518},
                                   {226, 559, 1854, 2076},
                                   {226, 559, 2416, 2638}}};

const Format formats[] = {
    {"super_8mm_133", 4096, 2254, 780, 50, 3640, 2204, &super_8mm_strip},
    {"standard_16mm_137", 4096, 2254, 620, 50, 3490, 2204, &strip_16mm},
    {"super_16mm_166", 4420, 2254, 580, 50, 4260, 2204, &strip_16mm},
    {"ultra_16mm_185", 4096, 2254, 380, 200, 3740, 2050, &strip_16mm},
    {"academy_super_35mm_137", 4096, 2254, 620, 50, 3490, 2204, &academy_35mm_strip},
    {"widescreen_35mm_185", 4096, 1654, 624, 36, 3490, 1616, &widescreen_35mm_strip},
    {"ultra_panavision_65mm_276", 8400, 2808, 590, 50, 7800, 2750, &panavision_65mm_strip},
};

enum class Shape { NeatNormal, NeatSharp, NeatRounded, Empty };
const char* const shape_suffix[] = {"neat_normal", "neat_sharp", "neat_rounded", "empty"};

// Corner radius ranges of the three gate shapes.
struct RadiusRange {
    double lo, hi;
};
const RadiusRange radius_range[] = {{75, 95}, {25, 45}, {210, 310}};

constexpr int variants = 10;

vorlance::gen::PngOptions png_options() {
    vorlance::gen::PngOptions o;
    o.level = 1;
    o.strategy = 3;  // Z_RLE: the filtered rows are long runs of zeros
    o.filter = vorlance::gen::PngFilter::Up;
    o.physical_size = true;
    o.text = {{"Software", "vorlance gen_gate_frames"}};
    return o;
}

double smoothstep01(double t) {
    t = std::clamp(t, 0.0, 1.0);
    return t * t * (3.0 - 2.0 * t);
}

// A smooth random field of a few plane waves; its value moves the edge.
struct EdgeNoise {
    static constexpr int waves = 6;
    double amp[waves], fx[waves], fy[waves], phase[waves];
    double bound = 0;  // largest possible |value|
    EdgeNoise(Rng& rng, double amplitude, double long_wavelength, double roughness) {
        for (int i = 0; i < waves; ++i) {
            const bool rough = i >= waves - 2;
            const double wavelength = rough ? rng.uniform(18, 60) : long_wavelength * rng.uniform(0.25, 1.0);
            const double angle = rng.uniform(0, 6.283185307179586);
            const double k = 6.283185307179586 / wavelength;
            fx[i] = k * std::cos(angle);
            fy[i] = k * std::sin(angle);
            amp[i] = rough ? roughness * rng.uniform(0.5, 1.0) : amplitude * rng.uniform(0.3, 1.0) / (waves - 2);
            phase[i] = rng.uniform(0, 6.283185307179586);
            bound += amp[i];
        }
    }
    double operator()(double x, double y) const {
        double s = 0;
        for (int i = 0; i < waves; ++i) s += amp[i] * std::sin(fx[i] * x + fy[i] * y + phase[i]);
        return s;
    }
};

// Signed distance to a rounded rectangle (negative inside).
struct RoundedRect {
    double cx, cy, hw, hh, r;
    double distance(double x, double y) const {
        const double qx = std::abs(x - cx) - (hw - r), qy = std::abs(y - cy) - (hh - r);
        const double ox = std::max(qx, 0.0), oy = std::max(qy, 0.0);
        return std::hypot(ox, oy) + std::min(std::max(qx, qy), 0.0) - r;
    }
    // Half width of the shape grown by `grow` on the row at y, or -1 when the
    // row misses it.
    double half_extent(double y, double grow) const {
        const double ty = std::abs(y - cy);
        const double rr = r + grow;
        if (rr <= 0) return ty <= hh + grow ? hw + grow : -1;
        if (ty <= hh - r) return hw + grow;
        const double dy = ty - (hh - r);
        if (dy > rr) return -1;
        return hw - r + std::sqrt(rr * rr - dy * dy);
    }
};

std::vector<std::uint8_t> draw_gate(const Format& f, Shape shape, int variant) {
    // The format's look (edge softness, corner radius) is drawn from a stream
    // of the picture; each variant then wanders on its own stream.
    char key[160];
    std::snprintf(key, sizeof key, "gate %dx%d %g %g %g %g %s", f.width, f.height, f.x0, f.y0, f.x1, f.y1,
                  shape_suffix[static_cast<int>(shape)]);
    Rng look(Rng::seed_of(key, 0));
    const RadiusRange range = radius_range[static_cast<int>(shape)];
    const double base_radius = look.uniform(range.lo + 4, range.hi - 4);
    const double softness = look.uniform(8, 14);
    Rng rng(Rng::seed_of(key, 1 + variant));
    const double radius = base_radius + rng.uniform(-3, 3);
    const EdgeNoise noise(rng, 4.0, 1400, 0.6);
    const double dx = rng.uniform(-1, 1), dy = rng.uniform(-1, 1);
    const RoundedRect rect{(f.x0 + f.x1) / 2 + dx, (f.y0 + f.y1) / 2 + dy, (f.x1 - f.x0) / 2, (f.y1 - f.y0) / 2,
                           radius};

    vorlance::gen::PngWriter png(f.width, f.height, 4, png_options());
    std::vector<std::uint8_t> row(std::size_t{4} * f.width);
    const double band = softness / 2 + noise.bound + 1.5;
    auto alpha_at = [&](int x, double yc) {
        const double xc = x + 0.5;
        const double d = rect.distance(xc, yc) + noise(xc, yc);
        return static_cast<std::uint8_t>(std::lround(255.0 * smoothstep01(d / softness + 0.5)));
    };
    for (int y = 0; y < f.height; ++y) {
        const double yc = y + 0.5;
        // Opaque black, then the opening carved out of it.
        for (int x = 0; x < f.width; ++x) {
            row[4 * x] = row[4 * x + 1] = row[4 * x + 2] = 0;
            row[4 * x + 3] = 255;
        }
        const double outer = rect.half_extent(yc, band);
        if (outer >= 0) {
            const double inner = rect.half_extent(yc, -band);
            const int xa = std::max(0, static_cast<int>(std::floor(rect.cx - outer)));
            const int xb = std::min(f.width - 1, static_cast<int>(std::ceil(rect.cx + outer)));
            if (inner < 0) {
                for (int x = xa; x <= xb; ++x) row[4 * x + 3] = alpha_at(x, yc);
            } else {
                const int ia = static_cast<int>(std::ceil(rect.cx - inner));
                const int ib = static_cast<int>(std::floor(rect.cx + inner));
                for (int x = xa; x < ia; ++x) row[4 * x + 3] = alpha_at(x, yc);
                for (int x = ia; x <= ib; ++x) row[4 * x + 3] = 0;
                for (int x = std::max(ib + 1, xa); x <= xb; ++x) row[4 * x + 3] = alpha_at(x, yc);
            }
        }
        png.write_row(row.data());
    }
    return png.finish();
}

std::vector<std::uint8_t> draw_empty(const Format& f) {
    vorlance::gen::PngWriter png(f.width, f.height, 4, png_options());
    std::vector<std::uint8_t> row(std::size_t{4} * f.width);
    for (int x = 0; x < f.width; ++x) {
        row[4 * x] = row[4 * x + 1] = row[4 * x + 2] = 255;
        row[4 * x + 3] = 0;
    }
    for (int y = 0; y < f.height; ++y) png.write_row(row.data());
    return png.finish();
}

std::vector<std::uint8_t> draw_strip(const Format& f, bool white, int variant) {
    const Strip& s = *f.strip;
    char key[96];
    std::snprintf(key, sizeof key, "perforation %s %dx%d", s.key, s.width, f.height);
    Rng look(Rng::seed_of(key, 0));
    const double softness = look.uniform(3, 5);
    // The same stream for both colours: "_a" and "_b" get the same holes.
    Rng rng(Rng::seed_of(key, 1 + variant));
    struct Placed {
        RoundedRect rect;
        EdgeNoise noise;
    };
    std::vector<Placed> holes;
    for (const Hole& h : s.holes) {
        const double jx = rng.uniform(-2, 2), jy = rng.uniform(-2, 2);
        const double grow = rng.uniform(-1, 1);
        RoundedRect rect{(h.col0 + h.col1) / 2 + jx, (h.row0 + h.row1) / 2 + jy, (h.col1 - h.col0) / 2 + grow,
                         (h.row1 - h.row0) / 2 + grow, s.radius + rng.uniform(-3, 3)};
        holes.push_back({rect, EdgeNoise(rng, 1.5, 300, 0.4)});
    }
    const std::uint8_t level = white ? 255 : 0;
    vorlance::gen::PngWriter png(s.width, f.height, 4, png_options());
    std::vector<std::uint8_t> row(std::size_t{4} * s.width);
    for (int y = 0; y < f.height; ++y) {
        for (int x = 0; x < s.width; ++x) {
            row[4 * x] = row[4 * x + 1] = row[4 * x + 2] = level;
            row[4 * x + 3] = 0;
        }
        for (const Placed& p : holes) {
            // A hole that runs past the last row continues at the top.
            for (double yc : {y + 0.5, y + 0.5 + f.height}) {
                const double reach = softness / 2 + p.noise.bound + 1.5;
                const double e = p.rect.half_extent(yc, reach);
                if (e < 0) continue;
                const int xa = std::max(0, static_cast<int>(std::floor(p.rect.cx - e)));
                const int xb = std::min(s.width - 1, static_cast<int>(std::ceil(p.rect.cx + e)));
                for (int x = xa; x <= xb; ++x) {
                    const double xc = x + 0.5;
                    const double d = p.rect.distance(xc, yc) + p.noise(xc, yc);
                    const auto a = static_cast<std::uint8_t>(std::lround(255.0 * smoothstep01(0.5 - d / softness)));
                    row[4 * x + 3] = std::max(row[4 * x + 3], a);
                }
            }
        }
        png.write_row(row.data());
    }
    return png.finish();
}

struct TableSpec {
    std::string name;
    const Format* format;
    int item;  // 0-3 gate shapes, 4 perforation a, 5 perforation b
};

std::vector<TableSpec> all_tables() {
    std::vector<TableSpec> out;
    for (const Format& f : formats) {
        for (int s = 0; s < 4; ++s) out.push_back({std::string("gate_frames_") + f.id + "_" + shape_suffix[s], &f, s});
        out.push_back({std::string("perforation_frames_") + f.id + "_a", &f, 4});
        out.push_back({std::string("perforation_frames_") + f.id + "_b", &f, 5});
    }
    return out;
}

std::vector<std::vector<std::uint8_t>> draw_table(const TableSpec& t) {
    if (t.item == 3) return {draw_empty(*t.format)};
    std::vector<std::vector<std::uint8_t>> frames(variants);
    std::atomic<int> next{0};
    std::exception_ptr failure;
    std::atomic<bool> failed{false};
    auto work = [&] {
        for (int v; !failed && (v = next++) < variants;) {
            try {
                frames[v] = t.item < 3 ? draw_gate(*t.format, static_cast<Shape>(t.item), v)
                                       : draw_strip(*t.format, t.item == 5, v);
            } catch (...) {
                if (!failed.exchange(true)) failure = std::current_exception();
            }
        }
    };
    const unsigned threads = std::clamp(std::thread::hardware_concurrency(), 1u, 4u);
    std::vector<std::thread> pool;
    for (unsigned i = 0; i < threads; ++i) pool.emplace_back(work);
    for (auto& th : pool) th.join();
    if (failure) std::rethrow_exception(failure);
    return frames;
}

}  // namespace

int main(int argc, char** argv) {
    const auto tables = all_tables();
    if (argc == 2 && std::string(argv[1]) == "--list") {
        for (const auto& t : tables) std::printf("%s\n", t.name.c_str());
        return 0;
    }
    if (argc != 3 && argc != 4) {
        std::fprintf(stderr, "usage: gen_gate_frames <table name> <output file> [summary file] | --list\n");
        return 2;
    }
    try {
        if (argc == 4) vorlance::gen::send_summary_to(argv[3]);
        for (const auto& t : tables) {
            if (t.name != argv[1]) continue;
            const auto frames = draw_table(t);
            std::size_t bytes = 0;
            for (const auto& f : frames) bytes += f.size();
            std::printf("%s: %zu frames, %zu bytes\n", t.name.c_str(), frames.size(), bytes);
            vorlance::gen::write_pack_file(argv[2], frames);
            return 0;
        }
        std::fprintf(stderr, "gen_gate_frames: unknown table '%s'\n", argv[1]);
        return 2;
    } catch (const std::exception& e) {
        std::fprintf(stderr, "gen_gate_frames: %s\n", e.what());
        return 1;
    }
}
