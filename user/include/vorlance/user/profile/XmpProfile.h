#pragma once
// What the camera and the film/print profile files have in common: an XMP
// packet whose properties are the profile's attributes plus up to three LUT
// items, and a cache set beside it that spares the XMP parse on later loads.
//
// A LUT item is the base64 text of an enciphered encoded image (a square 2D
// LUT; BlowfishCipher.h says how it is enciphered). All items of one file are
// deciphered by one cipher object in the order the packet holds them. Every
// other property is kept, under its full Exiv2 key ("Xmp.Vorlance.
// clutAttributes.undo[1]/rdf:nsid"), with its Exiv2 value.
//
// The cache set of a file lies in the caller's cache folder under the base name
// <cache folder>/<kind>_<FNV-1a 64 of the path as passed, in decimal>:
//   <base>.meta          JSON: the attributes (each as its key, Exiv2 type id
//                        and text) and what the set was made from;
//   <base>.clut          camera profiles: the payload, enciphered afresh;
//   <base>.clut0, 1, 2   film and print profiles: one file per payload.
// Each file is written under a temporary name and renamed into place, the
// ".meta" last, so a reader meets either a whole set or none. The ".meta" also
// records the profile file's size and modification time and each payload's
// length and hash; a set that does not match the file as it is now, or whose
// payload files do not decipher to what it records, is not used: the profile
// file is parsed again and the set rewritten. After a cache load every
// attribute is a text value holding the rendering that was stored.
//
// Exiv2's XMP toolkit keeps process-wide state, so every decode in the process
// runs under one lock (and is followed by the toolkit's terminate, as the next
// decode initialises it again). Exiv2's own messages are muted.

#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "vorlance/foundation/Error.h"

namespace Exiv2 {
class Value;
}

namespace vorlance {

// An owned Exiv2 value that is cloned when copied; empty when default made.
class XmpValue {
public:
    XmpValue();
    explicit XmpValue(const Exiv2::Value& value);  // holds a clone
    // An XMP text value holding `text`.
    static XmpValue text_value(const std::string& text);
    XmpValue(const XmpValue& other);
    XmpValue& operator=(const XmpValue& other);
    XmpValue(XmpValue&& other) noexcept;
    XmpValue& operator=(XmpValue&& other) noexcept;
    ~XmpValue();

    explicit operator bool() const { return value_ != nullptr; }
    const Exiv2::Value* get() const { return value_.get(); }
    const Exiv2::Value& operator*() const { return *value_; }
    const Exiv2::Value* operator->() const { return value_.get(); }

    // The value as Exiv2 renders it (Value::toString); empty for an empty holder.
    std::string text() const;
    // Exiv2's type identifier (65541 text, 65542 alternative array, 65543
    // unordered array, 65544 ordered array, 65545 language alternative).
    int type_id() const;
    // Exiv2's conversion of element 0 to an integer and to a float.
    int64_t to_int64() const;
    float to_float() const;

private:
    std::unique_ptr<Exiv2::Value> value_;
};

// Every kept property of a profile file, by full key, keys in byte order.
using XmpAttributes = std::map<std::string, XmpValue>;

namespace profile_xmp {

// Where the two kinds of profile file differ.
struct layout_t {
    std::string kind;                   // "clut" or "mlut": the cache-set prefix and the word of messages
    std::vector<std::string> lut_keys;  // the exact keys of the LUT items
    bool numbered_lut_files = false;    // one ".clut<i>" per payload and a "lut_count"; else one ".clut"
};

// What a load yields: the attributes and the deciphered payloads, in the
// order the packet holds the items (an entry is empty where an item did not
// decipher). A load with an empty key keeps the items as attributes.
struct contents_t {
    XmpAttributes attributes;
    std::vector<std::vector<uint8_t>> luts;
};

// <cache_dir>/<kind>_<decimal FNV-1a 64 of path>; the "/" is left out when
// cache_dir already ends with one.
std::string cache_base_path(const layout_t& layout, const std::string& cache_dir, const std::string& path);

// The cache set when one is usable (skip_cache unset, cache_dir readable and
// writable, the set whole and matching the file), else the parse of the file,
// which rewrites the set when cache_dir is not empty. Error 602 "<kind> xmp
// file <path> could not be opened or found" when the file cannot be read, 604
// "<kind> xmp file <path> could not be parsed" when its packet does not decode,
// 604 "... could not be writen to cache: <reason>" when the set cannot be
// composed, and 602 with the exception's text for anything else.
Result<contents_t> read_profile(const layout_t& layout, const std::string& path, const std::vector<uint8_t>& key,
                                const std::string& cache_dir, bool skip_cache);

// Parses a packet already read from `path` and writes the cache set when
// cache_dir is not empty (the set then describes the file as it is on disk now).
Result<contents_t> parse_profile(const layout_t& layout, const std::string& packet, const std::vector<uint8_t>& key,
                                 const std::string& path, const std::string& cache_dir);

}  // namespace profile_xmp
}  // namespace vorlance
