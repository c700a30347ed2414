#include "vorlance/lut_generator/CubeFormat.h"

#include <charconv>
#include <cmath>
#include <stdexcept>
#include <system_error>

namespace vorlance {

namespace {

constexpr std::string_view line_end = "\r\n";

// Six digits after the point, the longest float (3.4e38) has 39 before it.
constexpr size_t value_capacity = 64;

void append_value(std::string& out, float value) {
    char buffer[value_capacity];
    // to_chars ignores every locale and rounds the float's exact value half to
    // even, as printf("%.6f") does in the default rounding mode.
    const auto result = std::to_chars(buffer, buffer + sizeof buffer, value, std::chars_format::fixed, 6);
    out.append(buffer, result.ptr);
}

void append_line(std::string& out, std::string_view line) {
    out.append(line);
    out.append(line_end);
}

std::string remove_chars(std::string_view text, std::string_view unwanted) {
    std::string out;
    out.reserve(text.size());
    for (char c : text) {
        if (unwanted.find(c) == std::string_view::npos) out.push_back(c);
    }
    return out;
}

}  // namespace

const std::string cube_header_prefix = "# Vorlance Core Generator v.";

size_t lut_size_of_resolution(int resolution) {
    if (resolution < 0 || static_cast<size_t>(resolution) >= lut_sizes.size()) return 0;
    return lut_sizes[static_cast<size_t>(resolution)];
}

std::string strip_line_breaks(std::string_view text) {
    return remove_chars(text, "\r\n");
}

std::string cube_title(std::string_view title) {
    return remove_chars(title, "\r\n\"");
}

std::string cube_comment(std::string_view comment) {
    std::string out;
    const std::string text = remove_chars(comment, "\r");
    size_t begin = 0;
    while (begin < text.size()) {
        size_t end = text.find('\n', begin);
        if (end == std::string::npos) end = text.size();
        const std::string_view line(text.data() + begin, end - begin);
        if (!line.empty() && line.front() != '#') out.append("# ");
        out.append(line);
        out.push_back('\n');
        begin = end + 1;
    }
    return out;
}

std::string cube_size_line(size_t lut_size) {
    const size_t n = lut_size;
    const size_t point_bytes = 4 * sizeof(float);
    const std::string edge = std::to_string(n);
    return "# LUT SIZE " + edge + "x" + edge + "x" + edge + ", " + std::to_string(point_bytes * n * n) + ", " +
           std::to_string(point_bytes * n * n * n);
}

std::string cube_value(float value) {
    std::string out;
    append_value(out, value);
    return out;
}

void write_cube_text(std::ostream& out, std::string_view title, std::string_view comment, size_t lut_size,
                     const float* rgba, size_t float_count) {
    const size_t n = lut_size;
    if (n < 2) throw std::invalid_argument("write_cube_text: a .cube lattice needs at least 2 points per axis");
    const size_t points = n * n * n;
    if (rgba == nullptr || float_count / 4 < points) {
        throw std::length_error("write_cube_text: the lattice holds " + std::to_string(rgba ? float_count : 0) +
                                " floats, " + std::to_string(points * 4) + " are needed for " + std::to_string(n) +
                                " points per axis");
    }

    // A .cube value is a decimal number: NaN and the infinities have no form
    // a host reads, so a lattice holding one is refused before a byte is
    // written rather than written as a file no host can load.
    for (size_t p = 0; p < points; ++p) {
        const float* v = rgba + 4 * p;
        if (!std::isfinite(v[0]) || !std::isfinite(v[1]) || !std::isfinite(v[2])) {
            throw std::domain_error("write_cube_text: lattice point " + std::to_string(p) +
                                    " holds a NaN or an infinity, which a .cube file cannot hold");
        }
    }

    std::string text;
    append_line(text, cube_header_prefix + std::to_string(cube_format_version));
    append_line(text, "");
    append_line(text, "TITLE \"" + cube_title(title) + "\"");
    const std::string block = cube_comment(comment);
    if (!block.empty()) {
        append_line(text, "");
        // Each line of the block ends with its LF; the file wants CR LF.
        for (char c : block) {
            if (c == '\n') {
                text.append(line_end);
            } else {
                text.push_back(c);
            }
        }
        append_line(text, "");
        append_line(text, "");
    }
    append_line(text, cube_size_line(n));
    append_line(text, "LUT_3D_SIZE " + std::to_string(n));
    append_line(text, "");
    append_line(text, "# Data domain");
    append_line(text, "DOMAIN_MIN 0 0 0");
    append_line(text, "DOMAIN_MAX 1 1 1");
    append_line(text, "");
    append_line(text, "# LUT data points begin");

    // The data goes out in pieces of about 1 MiB, so a 65-point file (about
    // 7 MiB of text) is never held whole.
    constexpr size_t chunk = size_t(1) << 20;
    text.reserve(chunk + 3 * value_capacity + 8);
    for (size_t p = 0; p < points; ++p) {
        const float* v = rgba + 4 * p;
        append_value(text, v[0]);
        text.push_back(' ');
        append_value(text, v[1]);
        text.push_back(' ');
        append_value(text, v[2]);
        text.append(line_end);
        if (text.size() >= chunk) {
            out.write(text.data(), static_cast<std::streamsize>(text.size()));
            text.clear();
            if (!out) return;  // the rest would be lost as well; the stream says so
        }
    }
    append_line(text, "#LUT data points end");
    out.write(text.data(), static_cast<std::streamsize>(text.size()));
    out.flush();
}

}  // namespace vorlance
