#include "vorlance/user/profile/XmpProfile.h"

#include <algorithm>
#include <exiv2/exiv2.hpp>
#include <mutex>
#include <nlohmann/json.hpp>
#include <optional>
#include <sstream>

#include "vorlance/foundation/BoundedJson.h"
#include "vorlance/foundation/Encodings.h"
#include "vorlance/foundation/Files.h"
#include "vorlance/foundation/Hash.h"
#include "vorlance/foundation/Log.h"
#include "vorlance/user/profile/BlowfishCipher.h"

namespace vorlance {

// ---------------------------------------------------------------------------
// XmpValue

XmpValue::XmpValue() = default;
XmpValue::XmpValue(const Exiv2::Value& value) : value_(value.clone().release()) {}
XmpValue::XmpValue(const XmpValue& other) : value_(other.value_ ? other.value_->clone().release() : nullptr) {}
XmpValue& XmpValue::operator=(const XmpValue& other) {
    if (this != &other) value_.reset(other.value_ ? other.value_->clone().release() : nullptr);
    return *this;
}
XmpValue::XmpValue(XmpValue&& other) noexcept = default;
XmpValue& XmpValue::operator=(XmpValue&& other) noexcept = default;
XmpValue::~XmpValue() = default;

XmpValue XmpValue::text_value(const std::string& text) {
    return XmpValue(Exiv2::XmpTextValue(text));
}

std::string XmpValue::text() const {
    return value_ ? value_->toString() : std::string();
}

int XmpValue::type_id() const {
    return value_ ? static_cast<int>(value_->typeId()) : 0;
}

int64_t XmpValue::to_int64() const {
    if (!value_) return 0;
#if EXIV2_TEST_VERSION(0, 28, 0)
    return value_->toInt64(0);
#else
    return static_cast<int64_t>(value_->toLong(0));
#endif
}

float XmpValue::to_float() const {
    return value_ ? value_->toFloat(0) : 0.f;
}

namespace profile_xmp {
namespace {

using ordered_json = nlohmann::ordered_json;

// A cache set records the stamp of the profile file it was made from
// (vorlance/foundation/Files.h), and describes only a file of that stamp.

// The toolkit's state is process-wide: one decode at a time, each followed by
// terminate so that the next starts from a fresh toolkit. A toolkit left
// initialised keeps the prefix under which it first met a namespace, so a
// later file's keys would carry an earlier file's prefix instead of its own.
// The initialise and terminate cost more than the parse of a small packet.
int decode_packet(const std::string& packet, Exiv2::XmpData& data) {
    static std::once_flag muted;
    std::call_once(muted, [] {
        Exiv2::LogMsg::setLevel(Exiv2::LogMsg::mute);
        Exiv2::LogMsg::setHandler(nullptr);
    });
    static std::mutex toolkit;
    std::lock_guard<std::mutex> lock(toolkit);
    struct Terminate {
        ~Terminate() { Exiv2::XmpParser::terminate(); }
    } terminate;
    return Exiv2::XmpParser::decode(data, packet);
}

std::string lut_file_path(const layout_t& layout, const std::string& base, std::size_t index) {
    return layout.numbered_lut_files ? base + ".clut" + std::to_string(index) : base + ".clut";
}

// The payloads a cache set holds: every one of a film profile; the one of a
// camera profile (empty when the file had no LUT item).
std::vector<std::vector<uint8_t>> stored_payloads(const layout_t& layout, const contents_t& contents) {
    if (layout.numbered_lut_files) return contents.luts;
    return {contents.luts.empty() ? std::vector<uint8_t>() : contents.luts.front()};
}

std::string compose_meta(const layout_t& layout, const contents_t& contents, const file_stamp_t& stamp) {
    ordered_json meta = ordered_json::object();
    if (layout.numbered_lut_files) meta["lut_count"] = contents.luts.size();
    ordered_json attributes = ordered_json::array();
    for (const auto& [name, value] : contents.attributes) {
        ordered_json item = ordered_json::object();
        item["key"] = name;
        item["type_id"] = value.type_id();
        item["value"] = value.text();
        attributes.push_back(std::move(item));
    }
    meta["meta"] = std::move(attributes);
    meta["source"] = {{"size", stamp.size},
                      {"mtime_ns", stamp.mtime_ns},
                      {"ctime_ns", stamp.ctime_ns},
                      {"inode", stamp.inode},
                      {"device", stamp.device}};
    ordered_json payloads = ordered_json::array();
    for (const auto& payload : stored_payloads(layout, contents)) {
        payloads.push_back({{"size", payload.size()}, {"fnv1a64", fnv1a64(payload.data(), payload.size())}});
    }
    meta["payloads"] = std::move(payloads);
    return meta.dump();
}

// Writes the payload files, then the ".meta" that makes the set valid. A
// failed write leaves the set invalid and is logged; the load goes on. Each
// payload is enciphered from the zero vector under the key of `keyed`.
void write_cache_set(const layout_t& layout, const std::string& base, const std::string& meta_text,
                     const contents_t& contents, const BlowfishCipher& keyed) {
    const auto payloads = stored_payloads(layout, contents);
    for (std::size_t i = 0; i < payloads.size(); ++i) {
        BlowfishCipher cipher = keyed.restarted();
        std::vector<uint8_t> bytes;
        cipher.encrypt(payloads[i], bytes);
        if (const Error written = write_file_atomically(lut_file_path(layout, base, i), bytes.data(), bytes.size())) {
            log_message(true, " **** ProfileXmp %s cache error: %s %s:%i", layout.kind.c_str(),
                        written.message().c_str(), __FILE__, __LINE__);
            return;
        }
    }
    if (const Error written = write_file_atomically(base + ".meta", meta_text.data(), meta_text.size())) {
        log_message(true, " **** ProfileXmp %s cache error: %s %s:%i", layout.kind.c_str(), written.message().c_str(),
                    __FILE__, __LINE__);
    }
}

// Whether a number a ".meta" records is `expected`. A number with a fraction,
// or one beyond 64 bits (which the JSON library holds as a double), was never
// written by a set and matches nothing: converting it would be undefined.
// Other types throw the JSON library's type_error, as any malformed ".meta".
template <class T>
bool records(const nlohmann::json& value, T expected) {
    return !value.is_number_float() && value.get<T>() == expected;
}

// The cache set of `path`, or nothing when there is none that is whole and
// describes the file as it is now. Throws on a malformed ".meta".
std::optional<contents_t> read_cache_set(const layout_t& layout, const std::string& path,
                                         const std::vector<uint8_t>& key, const std::string& cache_dir) {
    const std::string base = cache_base_path(layout, cache_dir, path);
    const auto meta_bytes = read_file_bytes(base + ".meta");
    if (!meta_bytes) return std::nullopt;
    // Text after the first value is not looked at.
    const nlohmann::json meta =
        parse_json_bounded(std::string_view(reinterpret_cast<const char*>(meta_bytes->data()), meta_bytes->size()),
                           default_json_nesting, false);
    const auto stamp = file_stamp(path);
    if (!stamp) return std::nullopt;
    // A set of an older form, which recorded less of its file, describes
    // no file.
    const nlohmann::json& source = meta.at("source");
    const auto recorded = [&source](const char* name, auto expected) {
        return source.contains(name) && records(source.at(name), expected);
    };
    if (!recorded("size", stamp->size) || !recorded("mtime_ns", stamp->mtime_ns) ||
        !recorded("ctime_ns", stamp->ctime_ns) || !recorded("inode", stamp->inode) ||
        !recorded("device", stamp->device)) {
        return std::nullopt;
    }
    std::size_t count = 1;
    if (layout.numbered_lut_files) {
        const nlohmann::json& recorded = meta.at("lut_count");
        if (!recorded.is_number_unsigned() && !recorded.is_number_integer()) return std::nullopt;
        const int64_t n = recorded.get<int64_t>();
        if (n < 1 || n > static_cast<int64_t>(layout.lut_keys.size())) return std::nullopt;
        count = static_cast<std::size_t>(n);
    }
    const nlohmann::json& payloads = meta.at("payloads");
    if (!payloads.is_array() || payloads.size() != count) return std::nullopt;

    contents_t contents;
    // Every payload file starts from the zero vector; the key schedule is
    // derived once for all of them.
    const BlowfishCipher keyed(key);
    for (std::size_t i = 0; i < count; ++i) {
        const auto bytes = read_file_bytes(lut_file_path(layout, base, i));
        if (!bytes) return std::nullopt;
        BlowfishCipher cipher = keyed.restarted();
        std::vector<uint8_t> payload;
        cipher.decrypt(*bytes, payload);
        if (!records(payloads[i].at("size"), uint64_t{payload.size()}) ||
            !records(payloads[i].at("fnv1a64"), fnv1a64(payload.data(), payload.size()))) {
            return std::nullopt;
        }
        contents.luts.push_back(std::move(payload));
    }
    // A camera profile without an image is parsed again on every load.
    if (!layout.numbered_lut_files && contents.luts.front().empty()) return std::nullopt;
    for (const nlohmann::json& item : meta.at("meta")) {
        const auto& value = item.at("value").get_ref<const std::string&>();
        contents.attributes[item.at("key").get<std::string>()] = XmpValue::text_value(value);
    }
    return contents;
}

Result<contents_t> parse_stamped(const layout_t& layout, const std::string& packet, const std::vector<uint8_t>& key,
                                 const std::string& path, const std::string& cache_dir,
                                 const std::optional<file_stamp_t>& stamp) {
    Exiv2::XmpData data;
    if (decode_packet(packet, data) != 0) {
        return fail(604, format_error("%s xmp file %s could not be parsed", layout.kind.c_str(), path.c_str()));
    }
    BlowfishCipher cipher(key);
    contents_t contents;
    for (const Exiv2::Xmpdatum& datum : data) {
        const std::string name = datum.key();
        const bool is_lut_item =
            !key.empty() && std::find(layout.lut_keys.begin(), layout.lut_keys.end(), name) != layout.lut_keys.end();
        if (is_lut_item) {
            // The text as Exiv2 renders it: copy() of a value that is not plain
            // text writes its whole rendering, which can exceed its count().
            const std::string text = datum.value().toString();
            std::vector<uint8_t> ciphertext;
            base64_decode(std::vector<uint8_t>(text.begin(), text.end()), ciphertext);
            std::vector<uint8_t> payload;
            cipher.decrypt(ciphertext, payload);
            contents.luts.push_back(std::move(payload));
        } else {
            contents.attributes[name] = XmpValue(datum.value());
        }
    }
    if (cache_dir.empty()) return contents;
    if (!stamp) {
        // Without the file's size and time a set could never be checked.
        log_message(" **** ProfileXmp %s cache: %s is not a readable file, no cache written", layout.kind.c_str(),
                    path.c_str());
        return contents;
    }
    std::string meta_text;
    try {
        meta_text = compose_meta(layout, contents, *stamp);
    } catch (const std::exception& e) {
        return fail(604, format_error("%s xmp file %s could not be writen to cache: %s", layout.kind.c_str(),
                                      path.c_str(), e.what()));
    }
    write_cache_set(layout, cache_base_path(layout, cache_dir, path), meta_text, contents, cipher);
    return contents;
}

}  // namespace

std::string cache_base_path(const layout_t& layout, const std::string& cache_dir, const std::string& path) {
    std::string base = cache_dir;
    if (base.empty() || base.back() != '/') base += '/';
    return base + layout.kind + "_" + std::to_string(fnv1a64(path));
}

Result<contents_t> read_profile(const layout_t& layout, const std::string& path, const std::vector<uint8_t>& key,
                                const std::string& cache_dir, bool skip_cache) {
    try {
        if (!skip_cache && !cache_dir.empty() && !check_file_access(cache_dir, 6)) {
            try {
                if (auto cached = read_cache_set(layout, path, key, cache_dir)) return std::move(*cached);
            } catch (const std::exception& e) {
                log_message(" **** ProfileXmp %s cache of %s is not used: %s", layout.kind.c_str(), path.c_str(),
                            e.what());
            }
        }
        // The stamp is taken before the content is read: a file replaced in
        // between leaves a set that no longer matches, never a stale one that does.
        const auto stamp = file_stamp(path);
        const auto bytes = read_file_bytes(path);
        if (!bytes) {
            return fail(602,
                        format_error("%s xmp file %s could not be opened or found", layout.kind.c_str(), path.c_str()));
        }
        return parse_stamped(layout, std::string(bytes->begin(), bytes->end()), key, path, cache_dir, stamp);
    } catch (const std::exception& e) {
        return fail(602, e.what());
    }
}

Result<contents_t> parse_profile(const layout_t& layout, const std::string& packet, const std::vector<uint8_t>& key,
                                 const std::string& path, const std::string& cache_dir) {
    try {
        return parse_stamped(layout, packet, key, path, cache_dir, file_stamp(path));
    } catch (const std::exception& e) {
        return fail(602, e.what());
    }
}

}  // namespace profile_xmp
}  // namespace vorlance
