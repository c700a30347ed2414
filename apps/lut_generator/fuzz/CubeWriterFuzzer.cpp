// The .cube writer over any read-back lattice, title and comment. The input
// gives the export resolution, the title, the comment and then the floats of
// the lattice as the GPU copy would hand them over (possibly short, NaN,
// infinite or huge). The writer refuses with an exception before writing a
// byte, or it writes a file that a strict reader of the format accepts:
// CR LF line ends only; the fixed header; a TITLE without quote or line
// break; comment lines that all start with '#'; the size line and
// LUT_3D_SIZE of the lattice; exactly N^3 data lines of three numbers with
// six decimals, each within half a unit of its last digit of the value read
// back; and the closing line.

#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <exception>
#include <sstream>
#include <string>
#include <string_view>
#include <vector>

#include "FuzzSupport.h"
#include "vorlance/lut_generator/CubeFormat.h"

namespace {

using namespace vorlance;

// The lines of a text whose every line ends with CR LF.
std::vector<std::string_view> lines_of(std::string_view text) {
    std::vector<std::string_view> lines;
    std::size_t begin = 0;
    while (begin < text.size()) {
        const std::size_t end = text.find("\r\n", begin);
        VORLANCE_FUZZ_CHECK(end != std::string_view::npos, "the last line has no CR LF");
        const std::string_view line = text.substr(begin, end - begin);
        VORLANCE_FUZZ_CHECK(line.find_first_of("\r\n") == std::string_view::npos, "a bare CR or LF in a line");
        lines.push_back(line);
        begin = end + 2;
    }
    return lines;
}

// A number as the data lines hold it: an optional '-', digits, '.', six digits.
bool parse_value(std::string_view text, double& value) {
    std::size_t at = 0;
    if (at < text.size() && text[at] == '-') ++at;
    const std::size_t digits = at;
    while (at < text.size() && text[at] >= '0' && text[at] <= '9') ++at;
    if (at == digits || at >= text.size() || text[at] != '.') return false;
    const std::size_t point = at++;
    while (at < text.size() && text[at] >= '0' && text[at] <= '9') ++at;
    if (at != text.size() || at - point - 1 != 6) return false;
    value = std::strtod(std::string(text).c_str(), nullptr);
    return true;
}

void check_value(std::string_view text, float expected) {
    double value = 0;
    VORLANCE_FUZZ_CHECK(parse_value(text, value), "\"%.*s\" is not a .cube number", int(text.size()), text.data());
    // Six decimals: within half a unit of the last place, plus the rounding
    // of the decimal conversion of a large value.
    const double tolerance = 0.5e-6 + 1e-13 + std::fabs(double(expected)) * 1e-15;
    VORLANCE_FUZZ_CHECK(std::fabs(value - double(expected)) <= tolerance, "%.*s written for %.9g", int(text.size()),
                        text.data(), double(expected));
    VORLANCE_FUZZ_CHECK((text[0] == '-') == std::signbit(expected), "%.*s written for %.9g", int(text.size()),
                        text.data(), double(expected));
}

// The file read from both ends: the fixed lines at the top, then from the
// bottom the closing line, N^3 data lines, the fixed header of the data and
// the size line; what lies between the title and the size line is the
// comment block, whose lines are all empty or start with '#' (an empty
// comment line is as much a part of it as the empty lines around it).
void check_file(const std::string& text, std::size_t n, const std::vector<float>& rgba) {
    const auto lines = lines_of(text);
    const std::size_t points = n * n * n;
    const std::vector<const char*> data_header = {"", "# Data domain",          "DOMAIN_MIN 0 0 0", "DOMAIN_MAX 1 1 1",
                                                  "", "# LUT data points begin"};
    const std::size_t tail = 2 + data_header.size() + points + 1;  // size line to the closing line
    VORLANCE_FUZZ_CHECK(lines.size() >= 3 + tail, "the file has %zu lines", lines.size());
    VORLANCE_FUZZ_CHECK(lines[0] == "# Vorlance Core Generator v.1", "the first line");
    VORLANCE_FUZZ_CHECK(lines[1].empty(), "the line after the header");
    const std::string_view title = lines[2];
    VORLANCE_FUZZ_CHECK(title.size() >= 8 && title.substr(0, 7) == "TITLE \"" && title.back() == '"' &&
                            title.substr(7, title.size() - 8).find('"') == std::string_view::npos,
                        "the title line");
    std::size_t at = lines.size() - tail;
    for (std::size_t i = 3; i < at; ++i) {
        VORLANCE_FUZZ_CHECK(lines[i].empty() || lines[i][0] == '#', "comment line %zu does not start with '#'", i);
    }
    if (at > 3) {
        // A comment block is set off by an empty line before it and two after it.
        VORLANCE_FUZZ_CHECK(at >= 7 && lines[3].empty() && lines[at - 1].empty() && lines[at - 2].empty(),
                            "the comment block is not set off by empty lines");
    }
    const std::string edge = std::to_string(n);
    VORLANCE_FUZZ_CHECK(lines[at++] == "# LUT SIZE " + edge + "x" + edge + "x" + edge + ", " +
                                           std::to_string(16 * n * n) + ", " + std::to_string(16 * n * n * n),
                        "the size line");
    VORLANCE_FUZZ_CHECK(lines[at++] == "LUT_3D_SIZE " + edge, "the LUT_3D_SIZE line");
    for (const char* expected : data_header) {
        VORLANCE_FUZZ_CHECK(lines[at++] == expected, "the header line \"%s\"", expected);
    }
    for (std::size_t p = 0; p < points; ++p) {
        const std::string_view data = lines[at++];
        const std::size_t a = data.find(' ');
        const std::size_t b = a == std::string_view::npos ? a : data.find(' ', a + 1);
        VORLANCE_FUZZ_CHECK(b != std::string_view::npos && data.find(' ', b + 1) == std::string_view::npos,
                            "data line %zu does not hold three values", p);
        check_value(data.substr(0, a), rgba[4 * p]);
        check_value(data.substr(a + 1, b - a - 1), rgba[4 * p + 1]);
        check_value(data.substr(b + 1), rgba[4 * p + 2]);
    }
    VORLANCE_FUZZ_CHECK(lines[at] == "#LUT data points end", "the closing line");
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    fuzz::InputReader input(data, size);
    // Mostly the smallest lattices, so that a run stays fast; edges 0 and 1
    // now and then, and the smallest export size (17) rarely: the larger
    // export sizes run the same code over many more lines.
    const uint8_t pick = input.byte();
    const std::size_t n = pick < 240 ? 2 + pick % 3 : pick < 252 ? pick % 2 : lut_size_of_resolution(0);
    const std::string title = input.text(200);
    const std::string comment = input.text(400);
    std::vector<float> rgba;
    while (input.remaining() >= sizeof(float)) rgba.push_back(input.value<float>());
    // The floats given, repeated to fill the lattice when the input asks for it.
    if (input.remaining() == 0 && (pick & 0x80) && !rgba.empty()) {
        const std::size_t given = rgba.size();
        while (rgba.size() < 4 * n * n * n) rgba.push_back(rgba[rgba.size() % given]);
    }

    std::ostringstream out;
    try {
        write_cube_text(out, title, comment, n, rgba.data(), rgba.size());
    } catch (const std::exception&) {
        VORLANCE_FUZZ_CHECK(out.str().empty(), "a refused lattice left %zu bytes", out.str().size());
        return 0;
    }
    VORLANCE_FUZZ_CHECK(n >= 2 && rgba.size() >= 4 * n * n * n, "a lattice of edge %zu from %zu floats was written", n,
                        rgba.size());
    check_file(out.str(), n, rgba);
    return 0;
}
