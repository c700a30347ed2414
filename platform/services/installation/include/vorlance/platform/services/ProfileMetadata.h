#pragma once
// The attributes of a parsed profile file as the values of its database row.
//
// When a profile bundle is installed every profile file is parsed and its row
// built from what the file says of itself. Each reader here takes one
// attribute and converts it, or gives the default of its row when the file
// does not carry it:
//   integer  Exiv2's conversion of the value's first element, cut to 32 bits;
//   float    Exiv2's conversion of the value's first element;
//   text     the value as Exiv2 renders it;
//   flag     true exactly for the text "True" ("true" and "1" read false).
// A text that does not convert gives whatever Exiv2 makes of it; the readers
// never fail. The film and print-media readers complete the ones beside
// read_mlut_xmp (mlut_profile_id, mlut_profile_caption, mlut_expand_*).

#include <cstdint>
#include <cstdio>
#include <ctime>
#include <string>

#include "vorlance/user/camera/ClutXmpFile.h"
#include "vorlance/user/film/MlutXmpFile.h"

namespace vorlance {

// Opens a file by its UTF-8 path (the bytes go to the system as they are on
// this platform), closed on exec; null when it cannot be opened.
std::FILE* fopen_utf8(const std::string& path, const std::string& mode);

// The timestamp "%Y-%m-%dT%T%z" (2024-03-09T14:30:00+0100) read as local time:
// reading stops at the first character that does not fit and keeps what was
// read, so "2024-03-09" is local midnight of that day. The zone offset is read
// but not applied. Fields never read stay at their start (the first day of
// the month, midnight). The result is normalised as the system's local time
// conversion does it, daylight saving time included.
std::tm parse_iso8601(const std::string& text);

// The same moment in seconds since 1970; -1 when not even the year can be read.
int64_t iso8601_seconds(const std::string& text);

// Film and print-media profiles.
std::string mlut_author(const MlutXmpFile& file);  // "nsauthor", empty
int32_t mlut_revision(const MlutXmpFile& file);    // "nsrevision", 0
int32_t mlut_color_type(const MlutXmpFile& file);  // "nscolorType", 0
int32_t mlut_film_type(const MlutXmpFile& file);   // "nsfilmType", 0
int32_t mlut_iso_index(const MlutXmpFile& file);   // "nsISOIndex", 100
int64_t mlut_datetime(const MlutXmpFile& file);    // "datetime" through iso8601_seconds; now when absent
bool mlut_photo_enabled(const MlutXmpFile& file);  // "nsisPhotoEnabled", false
bool mlut_video_enabled(const MlutXmpFile& file);  // "nsisVideoEnabled", false

// A clone of the camera attribute clut_attributes_prefix + name; empty when
// the file has none (or the lookup fails in any way).
XmpValue find_xmp_value(const ClutXmpFile& file, const std::string& name);

// Camera profiles.
std::string clut_profile_id(const ClutXmpFile& file);  // "nsid", else vendor-model-format (also "--")
std::string clut_caption(const ClutXmpFile& file);     // "nscaption", empty
std::string clut_author(const ClutXmpFile& file);      // "nsauthor", empty
int32_t clut_revision(const ClutXmpFile& file);        // "nsrevision", 0
std::string clut_vendor(const ClutXmpFile& file);      // "nsvendor", empty
std::string clut_model(const ClutXmpFile& file);       // "nsmodel", empty
std::string clut_format(const ClutXmpFile& file);      // "nsformat", empty
bool clut_photo_enabled(const ClutXmpFile& file);      // "nsisPhotoEnabled", false
bool clut_video_enabled(const ClutXmpFile& file);      // "nsisVideoEnabled", false

}  // namespace vorlance
