// Draws the two legend pictures of the false-colour view, 3840 x 2160 RGBA:
//
//   gen_legend_images gradient <output.png> [summary file]
//     transparent but for an opaque grey ramp 60 pixels wide (columns 163 to
//     222, rows 151 to 2008), white at the top and black at the bottom; the
//     false-colour pass turns it into the colour bar of its zones.
//   gen_legend_images scale <output.png> [summary file]
//     transparent but for a panel at the left edge (columns 0 to 162, rows 105
//     to 2054, rounded corners) of grey 127 at alpha 129, carrying the white
//     labels "100", "50" and "0", 37 pixels tall, level with the top, the
//     middle and the bottom of the ramp.
//
// Edges are anti-aliased from the signed distance to each shape, so the same
// source gives the same bytes. The file is written beside its final name and
// renamed into place, so an interrupted build leaves no half-written picture.

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <exception>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "vorlance/gen/PngWriter.h"
#include "vorlance/gen/Summary.h"

namespace {

constexpr int width = 3840;
constexpr int height = 2160;

// The ramp and the panel, in pixels (inclusive bounds).
constexpr int ramp_left = 163, ramp_right = 222, ramp_top = 151, ramp_bottom = 2008;
constexpr int panel_right = 162, panel_top = 105, panel_bottom = 2054;
constexpr double panel_radius = 16.0;
constexpr double label_height = 37.0;
constexpr double label_stroke = 5.0;
constexpr int label_rows[3] = {166, 1101, 1992};
const char* const label_texts[3] = {"100", "50", "0"};

struct Rgba {
    double r, g, b, a;
};

// Straight-alpha "over".
Rgba over(const Rgba& top, const Rgba& below) {
    const double a = top.a + below.a * (1.0 - top.a);
    if (a <= 0.0) return {0, 0, 0, 0};
    auto ch = [&](double t, double b) { return (t * top.a + b * below.a * (1.0 - top.a)) / a; };
    return {ch(top.r, below.r), ch(top.g, below.g), ch(top.b, below.b), a};
}

double coverage(double distance) {
    return std::clamp(0.5 - distance, 0.0, 1.0);
}

double capsule(double x, double y, double x0, double y0, double x1, double y1, double radius) {
    const double dx = x1 - x0, dy = y1 - y0;
    const double len2 = dx * dx + dy * dy;
    const double t = len2 > 0 ? std::clamp(((x - x0) * dx + (y - y0) * dy) / len2, 0.0, 1.0) : 0.0;
    return std::hypot(x - x0 - t * dx, y - y0 - t * dy) - radius;
}

// Seven-segment digits: segments a (top), b (top right), c (bottom right), d
// (bottom), e (bottom left), f (top left), g (middle).
const char* segments_of(char digit) {
    switch (digit) {
        case '0':
            return "abcdef";
        case '1':
            return "bc";
        case '5':
            return "acdfg";
        default:
            return "";
    }
}

// Distance to the strokes of one digit whose box starts at (left, top).
double digit_distance(char digit, double x, double y, double left, double top) {
    const double w = label_height * 0.55, h = label_height, r = label_stroke / 2.0;
    const double l = left + r, rr = left + w - r, t = top + r, m = top + h / 2.0, b = top + h - r;
    double d = 1e9;
    for (const char* s = segments_of(digit); *s; ++s) {
        switch (*s) {
            case 'a':
                d = std::min(d, capsule(x, y, l, t, rr, t, r));
                break;
            case 'b':
                d = std::min(d, capsule(x, y, rr, t, rr, m, r));
                break;
            case 'c':
                d = std::min(d, capsule(x, y, rr, m, rr, b, r));
                break;
            case 'd':
                d = std::min(d, capsule(x, y, l, b, rr, b, r));
                break;
            case 'e':
                d = std::min(d, capsule(x, y, l, m, l, b, r));
                break;
            case 'f':
                d = std::min(d, capsule(x, y, l, t, l, m, r));
                break;
            case 'g':
                d = std::min(d, capsule(x, y, l, m, rr, m, r));
                break;
        }
    }
    return d;
}

// Distance to a label centred at (cx, cy).
double label_distance(const std::string& text, double x, double y, double cx, double cy) {
    const double advance = label_height * 0.55 + label_stroke * 1.6;
    const double total = advance * static_cast<double>(text.size()) - label_stroke * 1.6;
    double d = 1e9;
    for (size_t i = 0; i < text.size(); ++i) {
        d = std::min(
            d, digit_distance(text[i], x, y, cx - total / 2 + advance * static_cast<double>(i), cy - label_height / 2));
    }
    return d;
}

double rounded_box(double x, double y, double x0, double y0, double x1, double y1, double radius) {
    const double cx = (x0 + x1) / 2, cy = (y0 + y1) / 2, hw = (x1 - x0) / 2, hh = (y1 - y0) / 2;
    const double qx = std::abs(x - cx) - hw + radius, qy = std::abs(y - cy) - hh + radius;
    return std::hypot(std::max(qx, 0.0), std::max(qy, 0.0)) + std::min(std::max(qx, qy), 0.0) - radius;
}

Rgba gradient_pixel(int x, int y) {
    if (x < ramp_left || x > ramp_right || y < ramp_top || y > ramp_bottom) return {0, 0, 0, 0};
    const double v = 1.0 - static_cast<double>(y - ramp_top) / (ramp_bottom - ramp_top);
    return {v, v, v, 1.0};
}

Rgba scale_pixel(int x, int y) {
    if (x > panel_right + 1 || y < panel_top - 1 || y > panel_bottom + 1) return {0, 0, 0, 0};
    const double px = x + 0.5, py = y + 0.5;
    // The panel reaches past the left edge so that only its right corners round.
    const double panel =
        coverage(rounded_box(px, py, -panel_radius, panel_top, panel_right + 1.0, panel_bottom + 1.0, panel_radius));
    Rgba c{127.0 / 255.0, 127.0 / 255.0, 127.0 / 255.0, 129.0 / 255.0 * panel};
    double text = 0.0;
    for (int i = 0; i < 3; ++i) {
        if (std::abs(py - label_rows[i]) > label_height) continue;
        text = std::max(text, coverage(label_distance(label_texts[i], px, py, (panel_right + 1) / 2.0, label_rows[i])));
    }
    if (text > 0.0) c = over({1.0, 1.0, 1.0, text}, c);
    return c;
}

std::vector<uint8_t> draw(Rgba (*pixel)(int, int)) {
    vorlance::gen::PngOptions options;
    options.level = 9;
    options.filter = vorlance::gen::PngFilter::Up;
    vorlance::gen::PngWriter png(width, height, 4, options);
    std::vector<uint8_t> row(static_cast<size_t>(width) * 4);
    auto byte = [](double v) { return static_cast<uint8_t>(std::lround(std::clamp(v, 0.0, 1.0) * 255.0)); };
    for (int y = 0; y < height; ++y) {
        for (int x = 0; x < width; ++x) {
            const Rgba c = pixel(x, y);
            uint8_t* p = &row[static_cast<size_t>(x) * 4];
            p[0] = byte(c.r);
            p[1] = byte(c.g);
            p[2] = byte(c.b);
            p[3] = byte(c.a);
            if (p[3] == 0) p[0] = p[1] = p[2] = 0;
        }
        png.write_row(row.data());
    }
    return png.finish();
}

void write_file(const std::string& path, const std::vector<uint8_t>& bytes) {
    const std::string partial = path + ".partial";
    {
        std::ofstream out(partial, std::ios::binary | std::ios::trunc);
        out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
        out.close();
        if (!out) throw std::runtime_error("cannot write " + partial);
    }
    std::filesystem::rename(partial, path);
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 3 && argc != 4) {
        std::fprintf(stderr, "usage: gen_legend_images gradient|scale <output.png> [summary file]\n");
        return 2;
    }
    try {
        const std::string kind = argv[1];
        if (kind != "gradient" && kind != "scale") {
            std::fprintf(stderr, "gen_legend_images: unknown picture '%s'\n", argv[1]);
            return 2;
        }
        if (argc == 4) vorlance::gen::send_summary_to(argv[3]);
        const auto png = draw(kind == "gradient" ? gradient_pixel : scale_pixel);
        write_file(argv[2], png);
        std::printf("falsecolor %s legend: %d x %d, %zu bytes\n", kind.c_str(), width, height, png.size());
        return 0;
    } catch (const std::exception& e) {
        std::fprintf(stderr, "gen_legend_images: %s\n", e.what());
        return 1;
    }
}
