/*
 * Looks up attributes of parsed mlut and clut files by prefixed name and turns them into text,
 * integers, flags and times. Each file kind has one lookup that its accessors share, and an absent
 * attribute gives a fallback instead of an error: empty text, false, 0, 100 for the ISO index or
 * the current time for the date. Timestamps go through one tolerant reader, and what it read is
 * then taken as local time.
 */
#include "vorlance/platform/services/ProfileMetadata.h"

#include <ctime>
#include <iterator>

namespace vorlance {
namespace {

// The timestamp's pieces in order; reading stops at the first that does not fit.
constexpr const char* iso8601_pieces[] = {"%Y", "-%m", "-%d", "T%H", ":%M", ":%S", "%z"};

// tm_year counts from 1900, so its zero start cannot be told from a real 1900; has_year records
// whether a year was read at all.
struct parsed_time_t {
    std::tm fields{};
    bool has_year = false;
};

// Keeps what fitted before the first misfit: "2021-03" gives 1 March 2021 at 00:00:00, and
// "2021-03-04T05:06:07.5+02:00" stops at ".5", so its offset is never reached.
parsed_time_t read_iso8601(const std::string& text) {
    parsed_time_t parsed;
    // Days count from 1; with 0 here, a text without a day would normalise to the last day of the
    // month before.
    parsed.fields.tm_mday = 1;
    const char* cursor = text.c_str();
    for (std::size_t i = 0; i < std::size(iso8601_pieces); ++i) {
        // Each piece is tried on a copy, because strptime may change some fields before it fails.
        std::tm next = parsed.fields;
        const char* rest = ::strptime(cursor, iso8601_pieces[i], &next);
        if (!rest) break;
        parsed.fields = next;
        cursor = rest;
        if (i == 0) parsed.has_year = true;
    }
    return parsed;
}

// Takes the clock reading as local time and drops any offset that %z read. The trip through mktime
// and localtime_r also brings out-of-range fields into range and fills in weekday, day of the year
// and zone.
std::tm as_local_time(std::tm fields) {
    fields.tm_isdst = -1;  // let the zone's rules say whether daylight saving time applies
    fields.tm_gmtoff = 0;
    fields.tm_zone = nullptr;
    const std::time_t seconds = std::mktime(&fields);
    std::tm local{};
    ::localtime_r(&seconds, &local);
    return local;
}

// The pointer leads into the file's own attributes, so it must not outlive the file; null means
// the attribute is absent.
const XmpValue* find_mlut_attribute(const MlutXmpFile& file, const char* name) {
    const auto it = file.attributes.find(std::string(mlut_attributes_prefix) + name);
    return it == file.attributes.end() ? nullptr : &it->second;
}

std::string mlut_text(const MlutXmpFile& file, const char* name) {
    const XmpValue* value = find_mlut_attribute(file, name);
    return value ? value->text() : std::string();
}

int32_t mlut_integer(const MlutXmpFile& file, const char* name, int32_t absent) {
    const XmpValue* value = find_mlut_attribute(file, name);
    return value ? static_cast<int32_t>(value->to_int64()) : absent;
}

// The match is exact: "true", "1" and the empty text of an absent attribute all read as false.
bool is_true_text(const std::string& text) {
    return text == "True";
}

std::string clut_text(const ClutXmpFile& file, const char* name) {
    const XmpValue value = find_xmp_value(file, name);
    return value ? value.text() : std::string();
}

}  // namespace

// The added "e" opens the file close-on-exec, so a program started later through exec does not
// inherit the descriptor.
std::FILE* fopen_utf8(const std::string& path, const std::string& mode) {
    return std::fopen(path.c_str(), (mode + "e").c_str());
}

std::tm parse_iso8601(const std::string& text) {
    return as_local_time(read_iso8601(text).fields);
}

// Gives -1 when not even a year can be read, where parse_iso8601 would still return a date built
// from the zeroed fields.
int64_t iso8601_seconds(const std::string& text) {
    const parsed_time_t parsed = read_iso8601(text);
    if (!parsed.has_year) return -1;
    std::tm local = as_local_time(parsed.fields);
    return static_cast<int64_t>(std::mktime(&local));
}

std::string mlut_author(const MlutXmpFile& file) {
    return mlut_text(file, "nsauthor");
}
int32_t mlut_revision(const MlutXmpFile& file) {
    return mlut_integer(file, "nsrevision", 0);
}
int32_t mlut_color_type(const MlutXmpFile& file) {
    return mlut_integer(file, "nscolorType", 0);
}
int32_t mlut_film_type(const MlutXmpFile& file) {
    return mlut_integer(file, "nsfilmType", 0);
}
int32_t mlut_iso_index(const MlutXmpFile& file) {
    return mlut_integer(file, "nsISOIndex", 100);
}

// An absent attribute gives the current time, but one that is present without a readable year
// gives -1.
int64_t mlut_datetime(const MlutXmpFile& file) {
    const XmpValue* value = find_mlut_attribute(file, "datetime");
    return value ? iso8601_seconds(value->text()) : static_cast<int64_t>(std::time(nullptr));
}

bool mlut_photo_enabled(const MlutXmpFile& file) {
    return is_true_text(mlut_text(file, "nsisPhotoEnabled"));
}
bool mlut_video_enabled(const MlutXmpFile& file) {
    return is_true_text(mlut_text(file, "nsisVideoEnabled"));
}

// Returns a copy, unlike the mlut lookup, and an empty value when the attribute is absent, which
// callers test as false.
XmpValue find_xmp_value(const ClutXmpFile& file, const std::string& name) {
    try {
        const auto it = file.attributes.find(clut_attributes_prefix + name);
        return it == file.attributes.end() ? XmpValue() : it->second;
    } catch (...) {
        // A map that cannot be searched reads as a profile without attributes.
        return XmpValue();
    }
}

// Without an nsid the id is joined from three attributes, as in "V-M-F". A missing part leaves its
// dashes in place, so a file with none of them gets "--".
std::string clut_profile_id(const ClutXmpFile& file) {
    if (const XmpValue id = find_xmp_value(file, "nsid")) return id.text();
    return clut_vendor(file) + "-" + clut_model(file) + "-" + clut_format(file);
}

std::string clut_caption(const ClutXmpFile& file) {
    return clut_text(file, "nscaption");
}
std::string clut_author(const ClutXmpFile& file) {
    return clut_text(file, "nsauthor");
}
int32_t clut_revision(const ClutXmpFile& file) {
    const XmpValue value = find_xmp_value(file, "nsrevision");
    return value ? static_cast<int32_t>(value.to_int64()) : 0;
}
std::string clut_vendor(const ClutXmpFile& file) {
    return clut_text(file, "nsvendor");
}
std::string clut_model(const ClutXmpFile& file) {
    return clut_text(file, "nsmodel");
}
std::string clut_format(const ClutXmpFile& file) {
    return clut_text(file, "nsformat");
}
bool clut_photo_enabled(const ClutXmpFile& file) {
    return is_true_text(clut_text(file, "nsisPhotoEnabled"));
}
bool clut_video_enabled(const ClutXmpFile& file) {
    return is_true_text(clut_text(file, "nsisVideoEnabled"));
}

}  // namespace vorlance
