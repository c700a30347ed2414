// Draws the pictures the programs show, in two sets:
//
//   gen_ui_images kit <output folder> [summary file]
//     the user-interface kit's: <output folder>/icons/controls/<name>.png for
//     the expand/collapse arrows, the radio indicator, check box and reset
//     button images the style sheets name, and one 1024 x 1024 application
//     icon per program, <output folder>/icons/appicon_<program>.png;
//   gen_ui_images sondrel <output folder> [summary file]
//     the profile fetcher's: images/spinner.gif (the busy indicator, 12
//     frames), images/logo.png (the header logo, for 207 x 50) and the site
//     button's open-site-button-normal.png, -pressed.png and -hover.png (for
//     110 x 28), which are installed beside the program.
//
// Every picture is drawn from shapes with anti-aliased edges (coverage from
// the signed distance to the edge), so the same source gives the same bytes.

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <exception>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "vorlance/gen/GifWriter.h"
#include "vorlance/gen/PackFile.h"
#include "vorlance/gen/PngWriter.h"
#include "vorlance/gen/Summary.h"

namespace {

struct Rgba {
    float r, g, b, a;
};

Rgba grey(float v, float a = 1.0f) {
    return {v / 255.0f, v / 255.0f, v / 255.0f, a};
}
Rgba rgb(float r, float g, float b, float a = 1.0f) {
    return {r / 255.0f, g / 255.0f, b / 255.0f, a};
}

// Distance from a point to a shape's edge in pixels, negative inside.
using Shape = std::function<double(double x, double y)>;
// The colour a shape is painted with at a point.
using Paint = std::function<Rgba(double x, double y)>;

Shape rounded_box(double cx, double cy, double half_w, double half_h, double radius) {
    return [=](double x, double y) {
        const double qx = std::abs(x - cx) - half_w + radius, qy = std::abs(y - cy) - half_h + radius;
        return std::hypot(std::max(qx, 0.0), std::max(qy, 0.0)) + std::min(std::max(qx, qy), 0.0) - radius;
    };
}

Shape circle(double cx, double cy, double radius) {
    return [=](double x, double y) { return std::hypot(x - cx, y - cy) - radius; };
}

Shape ring(double cx, double cy, double radius, double width) {
    return [=](double x, double y) { return std::abs(std::hypot(x - cx, y - cy) - radius) - width / 2; };
}

// A convex polygon with its corners in clockwise order (y down).
Shape polygon(std::vector<std::pair<double, double>> corners) {
    return [corners](double x, double y) {
        double d = -1e9;
        for (size_t i = 0; i < corners.size(); ++i) {
            const auto [x0, y0] = corners[i];
            const auto [x1, y1] = corners[(i + 1) % corners.size()];
            const double ex = x1 - x0, ey = y1 - y0, len = std::hypot(ex, ey);
            d = std::max(d, ((x - x0) * ey - (y - y0) * ex) / len);
        }
        return d;
    };
}

// A segment with round ends.
Shape capsule(double x0, double y0, double x1, double y1, double radius) {
    return [=](double x, double y) {
        const double ex = x1 - x0, ey = y1 - y0;
        const double t = std::clamp(((x - x0) * ex + (y - y0) * ey) / (ex * ex + ey * ey), 0.0, 1.0);
        return std::hypot(x - x0 - t * ex, y - y0 - t * ey) - radius;
    };
}

// The part of a shape outside another.
Shape minus(Shape a, Shape b) {
    return [=](double x, double y) { return std::max(a(x, y), -b(x, y)); };
}

Paint solid(Rgba c) {
    return [=](double, double) { return c; };
}

class Canvas {
public:
    Canvas(int width, int height) : w_(width), h_(height), px_(size_t(width) * height, Rgba{0, 0, 0, 0}) {}
    int width() const { return w_; }
    int height() const { return h_; }
    const Rgba& pixel(int x, int y) const { return px_[size_t(y) * w_ + x]; }

    void fill(const Shape& shape, const Paint& paint, float opacity = 1.0f) {
        for (int y = 0; y < h_; ++y) {
            for (int x = 0; x < w_; ++x) {
                const double cx = x + 0.5, cy = y + 0.5;
                const double coverage = std::clamp(0.5 - shape(cx, cy), 0.0, 1.0);
                if (coverage <= 0) continue;
                Rgba s = paint(cx, cy);
                s.a *= float(coverage) * opacity;
                Rgba& d = px_[size_t(y) * w_ + x];
                const float a = s.a + d.a * (1 - s.a);
                if (a <= 0) continue;
                d.r = (s.r * s.a + d.r * d.a * (1 - s.a)) / a;
                d.g = (s.g * s.a + d.g * d.a * (1 - s.a)) / a;
                d.b = (s.b * s.a + d.b * d.a * (1 - s.a)) / a;
                d.a = a;
            }
        }
    }
    void fill(const Shape& shape, Rgba colour) { fill(shape, solid(colour)); }

    std::vector<uint8_t> png() const {
        std::vector<uint8_t> bytes;
        bytes.reserve(px_.size() * 4);
        auto byte = [](float v) { return uint8_t(std::lround(std::clamp(v, 0.0f, 1.0f) * 255.0f)); };
        for (const Rgba& p : px_) {
            bytes.push_back(byte(p.r));
            bytes.push_back(byte(p.g));
            bytes.push_back(byte(p.b));
            bytes.push_back(byte(p.a));
        }
        vorlance::gen::PngOptions options;
        options.level = 9;
        return vorlance::gen::encode_png(uint32_t(w_), uint32_t(h_), 4, bytes.data(), options);
    }

private:
    int w_, h_;
    std::vector<Rgba> px_;
};

// --- control images ---------------------------------------------------------

const Rgba label_grey = grey(226);
const Rgba accent = rgb(125, 148, 176);  // the progress chunk's blue grey

Canvas arrow(bool down) {
    Canvas c(10, 10);
    if (down) {
        c.fill(polygon({{1, 2.5}, {9, 2.5}, {5, 7.5}}), label_grey);
    } else {
        c.fill(polygon({{2.5, 1}, {7.5, 5}, {2.5, 9}}), label_grey);
    }
    return c;
}

enum class State { normal, hover, pressed, focus, disabled };

// Lighter on hover, darker when pressed, faded when disabled.
Rgba shade(Rgba c, State s) {
    const float k = s == State::hover ? 1.2f : s == State::pressed ? 0.8f : 1.0f;
    Rgba out{std::min(1.0f, c.r * k), std::min(1.0f, c.g * k), std::min(1.0f, c.b * k), c.a};
    if (s == State::disabled) out.a *= 0.35f;
    return out;
}

// A switch drawn at twice the 80 x 36 indicator size: a pill-shaped track and
// a round knob, on the right when checked.
Canvas radio(bool on, State s) {
    Canvas c(160, 72);
    const Rgba track = shade(on ? accent : grey(70), s);
    c.fill(rounded_box(80, 36, 76, 32, 32), track);
    if (s == State::focus) c.fill(minus(rounded_box(80, 36, 79, 35, 35), rounded_box(80, 36, 76, 32, 32)), grey(255));
    c.fill(circle(on ? 124 : 36, 36, 26), shade(grey(on ? 255 : 190), s));
    return c;
}

Canvas check_box(bool on, State s) {
    Canvas c(22, 22);
    c.fill(minus(rounded_box(11, 11, 9, 9, 3), rounded_box(11, 11, 7.5, 7.5, 2)), shade(grey(162), s));
    if (on) {
        c.fill(capsule(6.5, 11.5, 9.5, 14.5, 1.2), shade(label_grey, s));
        c.fill(capsule(9.5, 14.5, 15.5, 7.5, 1.2), shade(label_grey, s));
    }
    return c;
}

// A circular arrow: three quarters of a ring with a head at its open end.
void circular_arrow(Canvas& c, double cx, double cy, double radius, double width, Rgba colour) {
    const double gap = radius + width;
    const Shape open_quarter =
        polygon({{cx, cy}, {cx, cy - gap * 2}, {cx + gap * 2, cy - gap * 2}, {cx + gap * 2, cy}});
    c.fill(minus(ring(cx, cy, radius, width), open_quarter), colour);
    const double hx = cx, hy = cy - radius, head = width * 1.6;
    c.fill(polygon({{hx - head * 0.2, hy - head}, {hx + head * 1.1, hy}, {hx - head * 0.2, hy + head}}), colour);
}

Canvas reset_button(int size, State s) {
    Canvas c(size, size);
    const double k = size / 22.0;
    if (size > 22) c.fill(rounded_box(size / 2.0, size / 2.0, size / 2.0 - 2, size / 2.0 - 2, 6), shade(grey(70), s));
    circular_arrow(c, size / 2.0, size / 2.0, 6.5 * k, 2.0 * k, shade(label_grey, s));
    if (size > 22) c.fill(circle(size / 2.0, size / 2.0, 2.5 * k), shade(label_grey, s));
    return c;
}

// --- application icons ------------------------------------------------------

// Both icons share a dark rounded tile with a row of film perforations along
// its top and bottom edges.
void icon_tile(Canvas& c) {
    c.fill(rounded_box(512, 512, 448, 448, 180), [](double, double y) {
        const float t = float(y / 1024.0);
        return rgb(52 - 24 * t, 52 - 24 * t, 58 - 26 * t);
    });
    for (int i = 0; i < 7; ++i) {
        const double x = 512 + (i - 3) * 104;
        c.fill(rounded_box(x, 150, 30, 22, 10), grey(235, 0.9f));
        c.fill(rounded_box(x, 874, 30, 22, 10), grey(235, 0.9f));
    }
}

// Pellara: one slice of a colour lattice, red along x and green along y.
Canvas pellara_icon() {
    Canvas c(1024, 1024);
    icon_tile(c);
    const int n = 6;
    const double cell = 88, first = 512 - (n - 1) * cell / 2;
    for (int j = 0; j < n; ++j) {
        for (int i = 0; i < n; ++i) {
            const float r = float(i) / (n - 1), g = float(n - 1 - j) / (n - 1);
            c.fill(rounded_box(first + i * cell, first + j * cell, 38, 38, 12),
                   solid(Rgba{0.15f + 0.8f * r, 0.15f + 0.8f * g, 0.55f, 1}));
        }
    }
    return c;
}

// Sondrel: a download arrow inside a ring, the profile fetch.
Canvas sondrel_icon() {
    Canvas c(1024, 1024);
    icon_tile(c);
    const Rgba blue = rgb(42, 130, 218);
    c.fill(ring(512, 512, 250, 44), blue);
    c.fill(capsule(512, 360, 512, 560, 34), grey(240));
    c.fill(polygon({{392, 520}, {632, 520}, {512, 660}}), grey(240));
    return c;
}

// --- the profile fetcher's pictures ----------------------------------------

const Rgba link_blue = rgb(172, 219, 242);  // the site link's colour
const Rgba window_grey = grey(40);          // the window background, #282828

// Twelve dots on a circle; the brightest moves on by one dot per frame and the
// ones behind it fade. GIF knows only opaque and transparent pixels, so edges
// are blended against the window background and the rest is transparent.
std::vector<uint8_t> spinner_gif() {
    const int size = 60, dots = 12;
    std::vector<vorlance::gen::GifFrame> frames;
    for (int f = 0; f < dots; ++f) {
        Canvas c(size, size);
        for (int i = 0; i < dots; ++i) {
            const double angle = 6.283185307179586 * i / dots;
            const int age = (f - i + dots) % dots;
            const float opacity = std::max(0.18f, 1.0f - float(age) / 8.0f);
            c.fill(circle(30 + 21 * std::sin(angle), 30 - 21 * std::cos(angle), 4.2), solid(link_blue), opacity);
        }
        vorlance::gen::GifFrame frame;
        frame.delay_cs = 8;
        frame.indices.resize(size_t(size) * size);
        for (int y = 0; y < size; ++y) {
            for (int x = 0; x < size; ++x) {
                frame.indices[size_t(y) * size + x] =
                    uint8_t(std::lround(std::clamp(c.pixel(x, y).a, 0.0f, 1.0f) * 255));
            }
        }
        frames.push_back(std::move(frame));
    }
    vorlance::gen::GifOptions options;
    options.transparent_index = 0;
    for (int k = 0; k < 256; ++k) {
        const float t = k / 255.0f;
        auto mix = [t](float a, float b) { return uint8_t(std::lround((a + (b - a) * t) * 255)); };
        options.palette.push_back(
            {mix(window_grey.r, link_blue.r), mix(window_grey.g, link_blue.g), mix(window_grey.b, link_blue.b)});
    }
    return vorlance::gen::encode_gif(size, size, frames, options);
}

// A film-frame badge with three overlapping colour discs, and beside it a
// chevron over a rule; drawn at twice the 207 x 50 the header shows.
Canvas logo() {
    Canvas c(414, 100);
    c.fill(rounded_box(50, 50, 48, 48, 12), grey(58));
    for (int i = 0; i < 4; ++i) {
        c.fill(rounded_box(17 + i * 22, 10, 6, 4, 2), grey(200, 0.9f));
        c.fill(rounded_box(17 + i * 22, 90, 6, 4, 2), grey(200, 0.9f));
    }
    c.fill(circle(40, 44, 17), solid(rgb(218, 72, 72)), 0.85f);
    c.fill(circle(60, 44, 17), solid(rgb(72, 186, 96)), 0.85f);
    c.fill(circle(50, 61, 17), solid(rgb(42, 130, 218)), 0.85f);
    c.fill(capsule(138, 24, 170, 80, 9), grey(226));
    c.fill(capsule(170, 80, 202, 24, 9), grey(226));
    c.fill(rounded_box(310, 50, 86, 5, 5), link_blue);
    c.fill(rounded_box(290, 70, 66, 3, 3), grey(120));
    return c;
}

// A pill outline with a globe on the left and an arrow pointing out on the
// right; drawn at twice the 110 x 28 of the button.
Canvas site_button(State s) {
    Canvas c(220, 56);
    const Rgba line = s == State::hover ? grey(255) : shade(grey(162), s);
    if (s == State::pressed) c.fill(rounded_box(110, 28, 106, 24, 24), grey(31));
    c.fill(minus(rounded_box(110, 28, 107, 25, 25), rounded_box(110, 28, 104, 22, 22)), line);
    c.fill(ring(52, 28, 13, 3), line);
    c.fill(capsule(39, 28, 65, 28, 1.4), line);
    c.fill(capsule(52, 15, 52, 41, 1.4), line);
    c.fill(capsule(120, 28, 158, 28, 2.2), line);
    c.fill(polygon({{154, 18}, {172, 28}, {154, 38}}), line);
    return c;
}

struct Image {
    std::string path;  // below the output folder
    std::function<Canvas()> draw;
};

// The kit's pictures.
std::vector<Image> images() {
    std::vector<Image> list;
    const std::string controls = "icons/controls/";
    list.push_back({controls + "ArrowDown.png", [] { return arrow(true); }});
    list.push_back({controls + "ArrowRight.png", [] { return arrow(false); }});
    const std::pair<State, const char*> states[] = {{State::normal, ""},
                                                    {State::hover, "Hover"},
                                                    {State::pressed, "Pressed"},
                                                    {State::focus, "Focus"},
                                                    {State::disabled, "Disabled"}};
    for (bool on : {false, true}) {
        for (const auto& [state, suffix] : states) {
            const State s = state;
            list.push_back({controls + (on ? "RadioOn" : "RadioOff") + suffix + ".png", [=] { return radio(on, s); }});
            if (s == State::pressed || s == State::focus) continue;
            list.push_back(
                {controls + (on ? "CheckBoxOn" : "CheckBoxOff") + suffix + ".png", [=] { return check_box(on, s); }});
        }
    }
    for (const auto& [state, suffix] : states) {
        const State s = state;
        if (s == State::focus) continue;
        list.push_back({controls + "ResetButton" + suffix + ".png", [=] { return reset_button(22, s); }});
        list.push_back({controls + "ResetAllButton" + suffix + ".png", [=] { return reset_button(44, s); }});
    }
    list.push_back({"icons/appicon_pellara.png", pellara_icon});
    list.push_back({"icons/appicon_sondrel.png", sondrel_icon});
    return list;
}

// The profile fetcher's PNG pictures; the spinner is written on its own.
std::vector<Image> sondrel_images() {
    std::vector<Image> list;
    list.push_back({"images/logo.png", logo});
    const std::pair<State, const char*> states[] = {
        {State::normal, "normal"}, {State::pressed, "pressed"}, {State::hover, "hover"}};
    for (const auto& [state, suffix] : states) {
        const State s = state;
        list.push_back({std::string("open-site-button-") + suffix + ".png", [s] { return site_button(s); }});
    }
    return list;
}

void write_png(const std::filesystem::path& out, const Image& image) {
    const std::filesystem::path path = out / image.path;
    std::filesystem::create_directories(path.parent_path());
    const Canvas canvas = image.draw();
    const std::vector<uint8_t> png = canvas.png();
    vorlance::gen::write_file_atomically(path.string(), png.data(), png.size());
    std::printf("%s: %d x %d, %zu bytes\n", image.path.c_str(), canvas.width(), canvas.height(), png.size());
}

}  // namespace

int main(int argc, char** argv) {
    const std::string set = argc > 1 ? argv[1] : "";
    if (argc < 3 || argc > 4 || (set != "kit" && set != "sondrel")) {
        std::fprintf(stderr, "usage: gen_ui_images kit|sondrel <output folder> [summary file]\n");
        return 2;
    }
    try {
        if (argc == 4) vorlance::gen::send_summary_to(argv[3]);
        const std::filesystem::path out = argv[2];
        if (set == "kit") {
            for (const Image& image : images()) write_png(out, image);
        } else {
            for (const Image& image : sondrel_images()) write_png(out, image);
            const std::filesystem::path path = out / "images/spinner.gif";
            std::filesystem::create_directories(path.parent_path());
            const std::vector<uint8_t> gif = spinner_gif();
            vorlance::gen::write_file_atomically(path.string(), gif.data(), gif.size());
            std::printf("images/spinner.gif: 60 x 60, 12 frames, %zu bytes\n", gif.size());
        }
    } catch (const std::exception& e) {
        std::fprintf(stderr, "gen_ui_images: %s\n", e.what());
        return 1;
    }
    return 0;
}
