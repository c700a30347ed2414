// Draws the compiled-in film damage pictures: dust specks, hairs and
// scratches, grey-level shapes on black, as 8-bit RGB PNG files with one IDAT
// chunk each, and writes one table as a packed file.
//
//   gen_damage_textures <dust|hair|scratch> <output file> [summary file]
//
// Every picture has its own random stream, seeded from the table name and the
// picture's index, so the output is the same on every run and does not depend
// on the number of threads. A summary of every size group (pixel counts and
// the share of black pixels) goes to standard output for the build log.
//
// What the shapes must satisfy, checked here while drawing and again by the
// tests: red, green and blue equal in every pixel; the four corner pixels
// black; at least one pixel of full white; a dust picture lights 6 to 26 per
// cent of its pixels with one blob that stays inside the frame, a hair picture
// 2.5 to 7 per cent with one thin curved strand from one side to the other,
// a scratch picture 2.2 to 3.8 per cent with one thin, nearly vertical line
// near the horizontal centre over most of the height. With those shares every
// size group ends up with between 72 and 98 per cent black pixels.

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <exception>
#include <set>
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

constexpr double pi = 3.14159265358979323846;

struct Group {
    int width, height, count;
};

enum class Kind { Dust, Hair, Scratch };

struct Table {
    Kind kind;
    const char* name;
    std::vector<Group> groups;
    double lit_min, lit_max;  // share of non-black pixels per picture
};

const Table tables[] = {
    {Kind::Dust, "dust", {{128, 128, 200}, {16, 16, 200}, {32, 32, 200}, {64, 64, 200}}, 0.06, 0.26},
    {Kind::Hair, "hair", {{128, 128, 200}, {256, 256, 200}, {64, 64, 200}}, 0.025, 0.07},
    {Kind::Scratch, "scratch", {{256, 1024, 50}, {64, 128, 50}, {128, 256, 50}, {128, 512, 50}}, 0.022, 0.038},
};

// A grey picture in [0, 1] that shapes are drawn into with max().
struct Canvas {
    int w, h;
    std::vector<float> v;
    Canvas(int w_, int h_) : w(w_), h(h_), v(static_cast<std::size_t>(w_) * h_, 0.0f) {}
    void put(int x, int y, double value) {
        if (x < 0 || y < 0 || x >= w || y >= h) return;
        float& p = v[static_cast<std::size_t>(y) * w + x];
        p = std::max(p, static_cast<float>(value));
    }
};

double smooth_edge(double distance_inside, double softness) {
    // 1 well inside, 0 well outside, a smooth ramp of width `softness` across
    // the edge.
    const double t = std::clamp(0.5 + distance_inside / softness, 0.0, 1.0);
    return t * t * (3.0 - 2.0 * t);
}

// A smooth random function of one variable: a few sines with random phases.
struct Wobble {
    double amp[4], freq[4], phase[4];
    Wobble(Rng& rng, double amplitude, double base_frequency) {
        for (int i = 0; i < 4; ++i) {
            amp[i] = amplitude * rng.uniform(0.3, 1.0) / (i + 1);
            freq[i] = base_frequency * (i + 1) * rng.uniform(0.8, 1.25);
            phase[i] = rng.uniform(0.0, 2 * pi);
        }
    }
    double operator()(double t) const {
        double s = 0;
        for (int i = 0; i < 4; ++i) s += amp[i] * std::sin(freq[i] * t + phase[i]);
        return s;
    }
};

// One speck or blob: a star-shaped outline with a wobbly radius, bright core
// and a little inner texture.
void draw_dust(Canvas& c, Rng& rng, double lit_target) {
    const double size = c.w;
    // Area of the blob (with its soft rim) close to lit_target of the frame.
    const double softness = std::max(0.8, size / 40.0);
    const double radius = std::sqrt(lit_target * size * size / pi) - 0.5 * softness;
    const double cx = size / 2 + rng.uniform(-0.08, 0.08) * size;
    const double cy = size / 2 + rng.uniform(-0.08, 0.08) * size;
    double harmonics[5], phases[5];
    for (int k = 0; k < 5; ++k) {
        harmonics[k] = rng.uniform(0.0, 0.22) / (k + 1);
        phases[k] = rng.uniform(0.0, 2 * pi);
    }
    const double inner_a = rng.uniform(0.0, 2 * pi), inner_b = rng.uniform(0.0, 2 * pi);
    const double inner_f = rng.uniform(1.5, 4.0) / std::max(radius, 1.0);
    const double elongation = rng.uniform(0.75, 1.0);
    const double rotation = rng.uniform(0.0, pi);
    for (int y = 0; y < c.h; ++y) {
        for (int x = 0; x < c.w; ++x) {
            const double dx0 = x + 0.5 - cx, dy0 = y + 0.5 - cy;
            const double dx = dx0 * std::cos(rotation) + dy0 * std::sin(rotation);
            const double dy = (-dx0 * std::sin(rotation) + dy0 * std::cos(rotation)) / elongation;
            const double r = std::hypot(dx, dy);
            const double theta = std::atan2(dy, dx);
            double rr = 1.0;
            for (int k = 0; k < 5; ++k) rr += harmonics[k] * std::cos((k + 2) * theta + phases[k]);
            const double edge = smooth_edge(radius * rr - r, softness);
            if (edge <= 0) continue;
            const double texture = 0.82 + 0.18 * std::sin(dx * inner_f + inner_a) * std::cos(dy * inner_f + inner_b);
            c.put(x, y, edge * texture);
        }
    }
}

// Stamps a round brush of the given width along a sampled path.
template <typename Path>
void stroke(Canvas& c, Path&& path, int samples, double width, double softness, const Wobble& brightness) {
    const double reach = width / 2 + softness;
    for (int i = 0; i <= samples; ++i) {
        const double t = static_cast<double>(i) / samples;
        double px, py;
        path(t, px, py);
        const double level = std::clamp(0.85 + brightness(t), 0.55, 1.0);
        const int x0 = static_cast<int>(std::floor(px - reach)), x1 = static_cast<int>(std::ceil(px + reach));
        const int y0 = static_cast<int>(std::floor(py - reach)), y1 = static_cast<int>(std::ceil(py + reach));
        for (int y = y0; y <= y1; ++y)
            for (int x = x0; x <= x1; ++x) {
                const double d = std::hypot(x + 0.5 - px, y + 0.5 - py);
                const double v = smooth_edge(width / 2 - d, softness);
                if (v > 0) c.put(x, y, v * level);
            }
    }
}

// One thin curved strand from near one side of the frame to the other: a cubic
// curve with random control points, kept clear of the border.
void draw_hair(Canvas& c, Rng& rng, double lit_target) {
    const double s = c.w;
    const double softness = std::max(0.8, s / 90.0);
    const double margin = 0.06 * s;
    // Endpoints on opposite sides (left-right or top-bottom), control points
    // anywhere inside: the strand crosses most of the picture and bends.
    const bool across = rng.uniform() < 0.5;
    double p[4][2];
    auto inside = [&](double lo, double hi) { return rng.uniform(lo, hi); };
    p[0][0] = margin + inside(0, 0.08) * s;
    p[0][1] = inside(0.15, 0.85) * s;
    p[3][0] = s - margin - inside(0, 0.08) * s;
    p[3][1] = inside(0.15, 0.85) * s;
    for (int k = 1; k <= 2; ++k) {
        p[k][0] = inside(0.1, 0.9) * s;
        p[k][1] = inside(0.0, 1.0) * s;
    }
    if (!across)
        for (auto& q : p) std::swap(q[0], q[1]);
    auto bezier = [&](double t, double& x, double& y) {
        const double u = 1 - t;
        const double b0 = u * u * u, b1 = 3 * u * u * t, b2 = 3 * u * t * t, b3 = t * t * t;
        x = b0 * p[0][0] + b1 * p[1][0] + b2 * p[2][0] + b3 * p[3][0];
        y = b0 * p[0][1] + b1 * p[1][1] + b2 * p[2][1] + b3 * p[3][1];
        x = std::clamp(x, margin, s - margin);
        y = std::clamp(y, margin, s - margin);
    };
    double length = 0, lx, ly;
    bezier(0, lx, ly);
    for (int i = 1; i <= 256; ++i) {
        double x, y;
        bezier(i / 256.0, x, y);
        length += std::hypot(x - lx, y - ly);
        lx = x;
        ly = y;
    }
    const double width = std::max(0.9, lit_target * s * s / length - softness);
    const Wobble brightness(rng, 0.12, 2 * pi * 1.5);
    stroke(c, bezier, static_cast<int>(length * 3) + 8, width, softness, brightness);
}

// One thin, nearly vertical line near the horizontal centre, running over most
// of the height, with a slight lateral wander and brightness changes.
void draw_scratch(Canvas& c, Rng& rng, double lit_target) {
    const double w = c.w, h = c.h;
    const double softness = std::max(0.8, w / 110.0);
    const double top = rng.uniform(0.02, 0.2) * h;
    const double bottom = h - rng.uniform(0.02, 0.2) * h;
    const double run = bottom - top;
    const double x_mid = w / 2 + rng.uniform(-0.06, 0.06) * w;
    const double slope = rng.uniform(-0.025, 0.025);
    const Wobble wander(rng, 0.012 * w, 2 * pi / run * 1.2);
    auto line = [&](double t, double& x, double& y) {
        y = top + t * run;
        x = x_mid + slope * (y - h / 2) + wander(y);
    };
    const double width = std::max(0.9, lit_target * w * h / run - softness);
    const Wobble brightness(rng, 0.12, 2 * pi * 2.0);
    stroke(c, line, static_cast<int>(run * 3) + 8, width, softness, brightness);
}

struct Picture {
    std::vector<std::uint8_t> png;
    std::uint64_t black = 0, lit = 0;
};

Picture draw(const Table& table, const Group& group, std::uint64_t index) {
    for (std::uint64_t attempt = 0; attempt < 64; ++attempt) {
        Rng rng(Rng::seed_of(table.name, index * 64 + attempt));
        Canvas c(group.width, group.height);
        const double target = rng.uniform(table.lit_min * 1.08, table.lit_max * 0.92);
        switch (table.kind) {
            case Kind::Dust:
                draw_dust(c, rng, target);
                break;
            case Kind::Hair:
                draw_hair(c, rng, target);
                break;
            case Kind::Scratch:
                draw_scratch(c, rng, target);
                break;
        }
        // Scale so that the brightest pixel is full white, then quantise.
        const float peak = *std::max_element(c.v.begin(), c.v.end());
        if (peak <= 0) continue;
        std::vector<std::uint8_t> rgb(c.v.size() * 3);
        Picture out;
        for (std::size_t i = 0; i < c.v.size(); ++i) {
            const auto g = static_cast<std::uint8_t>(std::lround(std::clamp(c.v[i] / peak, 0.0f, 1.0f) * 255.0f));
            rgb[3 * i] = rgb[3 * i + 1] = rgb[3 * i + 2] = g;
            (g == 0 ? out.black : out.lit) += 1;
        }
        const double lit = static_cast<double>(out.lit) / c.v.size();
        auto at = [&](int x, int y) { return rgb[3 * (static_cast<std::size_t>(y) * c.w + x)]; };
        const bool corners_black =
            at(0, 0) == 0 && at(c.w - 1, 0) == 0 && at(0, c.h - 1) == 0 && at(c.w - 1, c.h - 1) == 0;
        if (lit < table.lit_min || lit > table.lit_max || !corners_black) continue;
        out.png = vorlance::gen::encode_png(group.width, group.height, 3, rgb.data());
        return out;
    }
    throw std::runtime_error(std::string("no acceptable ") + table.name + " picture for index " +
                             std::to_string(index));
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 3 && argc != 4) {
        std::fprintf(stderr, "usage: gen_damage_textures <dust|hair|scratch> <output file> [summary file]\n");
        return 2;
    }
    const Table* table = nullptr;
    for (const auto& t : tables)
        if (std::string(argv[1]) == t.name) table = &t;
    if (!table) {
        std::fprintf(stderr, "gen_damage_textures: unknown table '%s'\n", argv[1]);
        return 2;
    }
    try {
        if (argc == 4) vorlance::gen::send_summary_to(argv[3]);
        std::vector<const Group*> group_of;
        for (const auto& g : table->groups)
            for (int i = 0; i < g.count; ++i) group_of.push_back(&g);
        std::vector<Picture> pictures(group_of.size());
        std::atomic<std::size_t> next{0};
        std::exception_ptr failure;
        std::atomic<bool> failed{false};
        auto work = [&] {
            for (std::size_t i; !failed && (i = next++) < pictures.size();) {
                try {
                    pictures[i] = draw(*table, *group_of[i], i);
                } catch (...) {
                    if (!failed.exchange(true)) failure = std::current_exception();
                }
            }
        };
        const unsigned threads = std::clamp(std::thread::hardware_concurrency(), 1u, 4u);
        std::vector<std::thread> pool;
        for (unsigned t = 0; t < threads; ++t) pool.emplace_back(work);
        for (auto& t : pool) t.join();
        if (failure) std::rethrow_exception(failure);

        // No two entries may be identical; with independent seeds this never
        // happens, but a repeat would be a silent fault in the catalogue.
        std::set<std::vector<std::uint8_t>> seen;
        std::vector<std::vector<std::uint8_t>> entries;
        std::size_t at = 0;
        for (const auto& g : table->groups) {
            std::uint64_t black = 0, total = 0, bytes = 0;
            for (int i = 0; i < g.count; ++i, ++at) {
                if (!seen.insert(pictures[at].png).second)
                    throw std::runtime_error("two identical pictures at index " + std::to_string(at));
                black += pictures[at].black;
                total += pictures[at].black + pictures[at].lit;
                bytes += pictures[at].png.size();
                entries.push_back(std::move(pictures[at].png));
            }
            std::printf("%s %dx%d: %d pictures, %llu bytes, %.1f%% black pixels\n", table->name, g.width, g.height,
                        g.count, static_cast<unsigned long long>(bytes), 100.0 * black / total);
        }
        vorlance::gen::write_pack_file(argv[2], entries);
    } catch (const std::exception& e) {
        std::fprintf(stderr, "gen_damage_textures: %s\n", e.what());
        return 1;
    }
    return 0;
}
