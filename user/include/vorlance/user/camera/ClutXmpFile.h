#pragma once
// A camera profile file: an XMP packet with the profile's attributes and one
// enciphered LUT image (XmpProfile.h describes the layout and the cache set;
// a camera set is "<base>.meta" with one "<base>.clut").
//
//   Xmp.Vorlance.clutAttributes.undo[1]/rdf:<name>      an attribute (nsid,
//        nscaption, nsdescription, nsauthor, nsmaintainer, nsrevision,
//        nsvendor, nsmodel, nsformat, nslutSize, nslutType, nsfilmType, nstags,
//        nsorder, nsisPhotoEnabled, nsisVideoEnabled, datetime)
//   Xmp.Vorlance.mlutClutList.undo[1]/rdf:clutList[1]   the LUT item

#include <cstdint>
#include <string>
#include <vector>

#include "vorlance/foundation/Error.h"
#include "vorlance/user/profile/XmpProfile.h"

namespace vorlance {

inline constexpr const char* clut_attributes_prefix = "Xmp.Vorlance.clutAttributes.undo[1]/rdf:";
inline constexpr const char* clut_list_prefix = "Xmp.Vorlance.mlutClutList.undo[1]/rdf:";

struct ClutXmpFile {
    std::string path;       // as the caller passed it
    std::string cache_dir;  // as the caller passed it; empty: no cache
    XmpAttributes attributes;
    // The deciphered payload (an encoded square 2D LUT image); empty when the
    // file has no LUT item, no key was given, or the payload did not decipher.
    std::vector<uint8_t> lut;
};

// Loads the profile file with `key` (the profile_lut_key), from its cache set
// in `cache_dir` when that set is usable, else by parsing the file, which then
// (re)writes the set. An empty cache_dir means no cache; skip_cache parses the
// file even when a usable set exists (and rewrites it). Errors: 602 "clut xmp
// file <path> could not be opened or found"; 604 "clut xmp file <path> could
// not be parsed"; 602 with the exception's text for anything unforeseen.
Result<ClutXmpFile> read_clut_xmp(const std::string& path, const std::vector<uint8_t>& key,
                                  const std::string& cache_dir, bool skip_cache);

// Parses a packet already read from `path`; writes the set when cache_dir is
// not empty.
Result<ClutXmpFile> parse_clut_xmp(const std::string& packet, const std::vector<uint8_t>& key, const std::string& path,
                                   const std::string& cache_dir);

// The cache set's names: "<cache_dir>/clut_<hash of path>", plus ".meta" and
// ".clut".
std::string clut_cache_path(const ClutXmpFile& file);
std::string clut_meta_path(const ClutXmpFile& file);
std::string clut_lut_path(const ClutXmpFile& file);

}  // namespace vorlance
