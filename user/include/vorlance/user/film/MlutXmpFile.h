#pragma once
// A film or print-media profile file: an XMP packet with the profile's
// attributes and up to three enciphered LUT images, the stock's response
// under-exposed, normally exposed and over-exposed (XmpProfile.h describes the
// layout and the cache set; a film set is "<base>.meta" with "<base>.clut0",
// ".clut1", ".clut2", one per LUT).
//
//   Xmp.Vorlance.mlutAttributes.undo[1]/rdf:<name>      an attribute (nsid,
//        nscaption, nsdescription, nsrevision, nscolorType, nsISOIndex,
//        nsexpandBlendingMode, nsexpandImpact, nsauthor, nsmaintainer,
//        nslutSize, nsfilmType, nslutType, nsisPrinted, nsisPrintMedia,
//        nsisPhotoEnabled, nsisVideoEnabled, nstags, datetime)
//   Xmp.Vorlance.mlutClutList.undo[1]/rdf:clutList[n]   LUT item n = 1, 2, 3
//
// One cipher deciphers the items in the order the packet holds them, so item
// 2 continues the chain of item 1. `luts` takes them in that order, not by
// number: a file with items 1 and 3 gives two entries. A property numbered
// clutList[4] or higher is an ordinary attribute.

#include <cstdint>
#include <string>
#include <vector>

#include "vorlance/foundation/Error.h"
#include "vorlance/user/profile/XmpProfile.h"

namespace vorlance {

inline constexpr const char* mlut_attributes_prefix = "Xmp.Vorlance.mlutAttributes.undo[1]/rdf:";
inline constexpr const char* mlut_list_prefix = "Xmp.Vorlance.mlutClutList.undo[1]/rdf:";

struct MlutXmpFile {
    std::string path;       // as the caller passed it
    std::string cache_dir;  // as the caller passed it; empty: no cache
    XmpAttributes attributes;
    // The deciphered payloads (encoded square 2D LUT images), at most three;
    // an entry is empty when its item did not decipher.
    std::vector<std::vector<uint8_t>> luts;
};

// Loads the profile file with `key` (the profile_lut_key), from its cache set
// in `cache_dir` when that set is usable, else by parsing the file, which then
// (re)writes the set. Errors as for read_clut_xmp, with "mlut xmp file".
Result<MlutXmpFile> read_mlut_xmp(const std::string& path, const std::vector<uint8_t>& key,
                                  const std::string& cache_dir, bool skip_cache);

// Parses a packet already read from `path`; writes the set when cache_dir is
// not empty.
Result<MlutXmpFile> parse_mlut_xmp(const std::string& packet, const std::vector<uint8_t>& key, const std::string& path,
                                   const std::string& cache_dir);

// The attributes alone: no key and no cache, so `luts` is empty and the LUT
// items are among the attributes as their base64 text. Nothing is written.
Result<MlutXmpFile> read_mlut_attributes(const std::string& path);

// The cache set's names: "<cache_dir>/mlut_<hash of path>", plus ".meta" and
// ".clut<index>".
std::string mlut_cache_path(const MlutXmpFile& file);
std::string mlut_meta_path(const MlutXmpFile& file);
std::string mlut_lut_path(const MlutXmpFile& file, int index);

// A clone of the attribute mlut_attributes_prefix + name; empty when absent.
XmpValue get_mlut_attribute(const MlutXmpFile& file, const std::string& name);

// nsexpandBlendingMode as an integer (cut to 32 bits); 0 when absent.
int32_t mlut_expand_blending_mode(const MlutXmpFile& file);
// nsexpandImpact as a float; 1.0 when absent.
float mlut_expand_impact(const MlutXmpFile& file);
// nscaption's text; empty when absent.
std::string mlut_profile_caption(const MlutXmpFile& file);
// nsid's text when present (also when empty), else the caption when it is not
// empty, else profile_file_stem.
std::string mlut_profile_id(const MlutXmpFile& file);
// The file name of `path` without its extension (".../negative.film.xmp"
// gives "negative.film").
std::string profile_file_stem(const MlutXmpFile& file);

}  // namespace vorlance
