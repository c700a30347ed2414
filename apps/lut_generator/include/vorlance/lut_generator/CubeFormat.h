#pragma once
// The text of a .cube 3D LUT file as the LUT generator writes it.
//
//   # Vorlance Core Generator v.1
//   <empty>
//   TITLE "<title>"
//   [<empty>, the comment block's lines, <empty>, <empty>]   only for a comment
//   # LUT SIZE 33x33x33, 17424, 574992
//   LUT_3D_SIZE 33
//   <empty>
//   # Data domain
//   DOMAIN_MIN 0 0 0
//   DOMAIN_MAX 1 1 1
//   <empty>
//   # LUT data points begin
//   <N^3 lines "r g b", red fastest, then green, then blue>
//   #LUT data points end
//
// Every line, the last one included, ends with CR LF, the comment's lines
// too: the bytes are the same on every platform, so open the target file in
// binary mode. Numbers never follow a locale: values are written with six
// digits after a '.', no exponent, a '-' for every negative value (-0.000000
// for a tiny one) and no clamping; the header integers have no separators.
//
// Titles and comments often carry captions downloaded with profiles. A line
// break in them would start a line of its own, which a host reads as LUT
// data or a keyword, so they are made safe before they are written (see
// cube_title and cube_comment).

#include <array>
#include <cstddef>
#include <ostream>
#include <string>
#include <string_view>

namespace vorlance {

// The lattice sizes of the files, indexed by the look state's export
// resolution (0, 1, 2).
inline constexpr std::array<size_t, 3> lut_sizes{17, 33, 65};

// The lattice size of an export resolution, or 0 for a value outside 0..2
// (a state file may carry anything there).
size_t lut_size_of_resolution(int resolution);

// The first line of every file, followed by the format version 1.
extern const std::string cube_header_prefix;  // "# Vorlance Core Generator v."
inline constexpr int cube_format_version = 1;

// The text with every CR and LF removed: for captions before they are put
// into a title or a comment line.
std::string strip_line_breaks(std::string_view text);

// A title as the TITLE line holds it: without CR, LF and '"' (a quote would
// end the title early).
std::string cube_title(std::string_view title);

// A comment block as the file holds it: CRs removed; every LF ends a line;
// every line that is not empty and does not start with '#' is made a comment
// line by "# " in front; a last line without its LF gets one. Empty stays empty.
std::string cube_comment(std::string_view comment);

// The size line for a lattice of edge N: "# LUT SIZE NxNxN, <16 N^2>, <16 N^3>",
// the byte sizes of one slice and of the whole lattice as four 32-bit floats per point.
std::string cube_size_line(size_t lut_size);

// One value as a data line holds it ("1.000000", "-0.000000", "1.234568").
std::string cube_value(float value);

// Writes the whole file text for a lattice of edge lut_size (2 or more) held
// as 4 floats (r, g, b, a) per point, red fastest, then green, then blue.
// The title and the comment are written as cube_title and cube_comment make
// them. The data is checked before anything is written: fewer than 4 N^3
// floats throws std::length_error, an edge below 2 std::invalid_argument, a
// red, green or blue value that is NaN or infinite std::domain_error (the
// format has no way to write one).
// The stream is flushed at the end and its state is not checked here: a
// stream that failed, now or before, keeps its fail or bad bit for the
// caller to see.
void write_cube_text(std::ostream& out, std::string_view title, std::string_view comment, size_t lut_size,
                     const float* rgba, size_t float_count);

}  // namespace vorlance
