/*
 * Lists the installed profiles of one kind, decides for each file whether it is sound, and records
 * or removes it accordingly. A run creates the cache folder, enumerates the storage rows, checks
 * each file, and then passes the result to write_checksum or the item to remove_file. A file
 * counts as sound when the checksum beside it proves that the same bytes were parsed before, or
 * when it parses now. Checking, writing and removing each test first that the path lies inside the
 * profile folder, since paths come from stored rows.
 */
#include "vorlance/platform/services/ProfileVerification.h"

#include <openssl/crypto.h>
#include <openssl/evp.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <stdexcept>
#include <string_view>

#include "vorlance/foundation/Files.h"
#include "vorlance/foundation/Log.h"
#include "vorlance/user/camera/ClutXmpFile.h"
#include "vorlance/user/film/MlutXmpFile.h"
#include "vorlance/user/profile/LocalPath.h"

namespace vorlance::platform::fetcher {
namespace {

constexpr uint8_t verification_code = 4;
constexpr const char* checksum_suffix = ".md5";
// What follows the digits in a checksum file that this verification wrote
// after it parsed the file and found it sound.
constexpr std::string_view proof_mark = " parsed and sound";

fetcher_error_t verification_error(std::string message) {
    return fetcher_error_t{verification_code, std::move(message)};
}

// The catalogue fields of a row of the kind's storage, or nothing when the
// row cannot be read.
std::optional<common::profile::CatalogueFields> read_row(User& user, profile_kind_t kind, const std::string& id) {
    // Camera rows live in a storage of their own type, while film and print share one type. The
    // casts copy out just the common catalogue fields, so callers need not know which storage a
    // row came from.
    if (kind == profile_kind_t::camera) {
        auto row = user.camera_storage()->get_by_key(id, -1);
        if (!row) return std::nullopt;
        return static_cast<common::profile::CatalogueFields>(*row);
    }
    film::ProfileStorage& storage = kind == profile_kind_t::film ? *user.film_storage() : *user.print_storage();
    auto row = storage.get_locked(id, -1);
    if (!row) return std::nullopt;
    return static_cast<common::profile::CatalogueFields>(*row);
}

}  // namespace

// Gives 32 lowercase hex digits for the 16 digest bytes and throws if the library cannot supply
// MD5. The digits go into checksum files and are compared there as text, so a change of case would
// make existing proofs fail to match.
std::string md5_hex(const void* data, std::size_t size) {
    unsigned char digest[EVP_MAX_MD_SIZE];
    unsigned int length = 0;
    if (EVP_Digest(data, size, digest, &length, EVP_md5(), nullptr) != 1 || length != 16) {
        throw std::runtime_error("MD5 is not available");
    }
    static const char digits[] = "0123456789abcdef";
    std::string text;
    text.reserve(32);
    for (unsigned int i = 0; i < length; ++i) {
        // High half first: the byte 0xaf gives 10 and then 15, written as "af".
        text.push_back(digits[digest[i] >> 4]);
        text.push_back(digits[digest[i] & 15]);
    }
    return text;
}

profile_verification_source_t::profile_verification_source_t(profile_kind_t kind, std::shared_ptr<User> user,
                                                             std::vector<uint8_t> lut_key, bool test_mode)
    : kind_(kind), user_(std::move(user)), lut_key_(std::move(lut_key)), test_mode_(test_mode) {}

profile_verification_source_t::~profile_verification_source_t() {
    // OPENSSL_cleanse is used because a plain memset on memory about to be freed may be optimised
    // away, leaving the key behind.
    OPENSSL_cleanse(lut_key_.data(), lut_key_.size());
}

// Camera leaves the switch and takes the final return, so the function has a result for every
// value of the kind. cache_dir has the same shape.
std::string profile_verification_source_t::profiles_dir() const {
    switch (kind_) {
        case profile_kind_t::film:
            return user_->film_profiles_dir(false);
        case profile_kind_t::print:
            return user_->print_profiles_dir(false);
        case profile_kind_t::camera:
            break;
    }
    return user_->camera_profiles_dir(false);
}

std::string profile_verification_source_t::cache_dir() const {
    switch (kind_) {
        case profile_kind_t::film:
            return user_->film_cache_dir();
        case profile_kind_t::print:
            return user_->print_cache_dir();
        case profile_kind_t::camera:
            break;
    }
    return user_->camera_cache_dir();
}

// True only for a path that begins with the kind's profile folder, has something after it, and
// whose remainder is_container_relative_path accepts. The folder itself is refused.
bool profile_verification_source_t::inside_profiles_dir(const std::string& path) const {
    // Without a container folder the profile folders would be read from the root.
    if (user_->container_dir().empty()) return false;
    const std::string folder = profiles_dir();
    // With the folder "/c/film/", the path "/c/film/a/b" passes "a/b" on to the last test, while
    // "/c/print/a" already fails the comparison.
    return path.size() > folder.size() && path.compare(0, folder.size(), folder) == 0 &&
           is_container_relative_path(path.substr(folder.size()));
}

// A successful read is not enough: a camera file must hold a LUT that is not empty, and the other
// kinds need at least one LUT and no empty one among them. The readers are given cache_dir(),
// which is why ensure_cache_folder comes first in a run.
bool profile_verification_source_t::parses_whole(const std::string& path) const {
    if (kind_ == profile_kind_t::camera) {
        const auto file = read_clut_xmp(path, lut_key_, cache_dir(), true);
        return file && !file->lut.empty();
    }
    const auto file = read_mlut_xmp(path, lut_key_, cache_dir(), true);
    // A film or print-media file without a LUT is no profile: a page a
    // captive portal answered with, say, that took an installed file's place.
    if (!file || file->luts.empty()) return false;
    for (const auto& lut : file->luts) {
        if (lut.empty()) return false;
    }
    return true;
}

std::optional<fetcher_error_t> profile_verification_source_t::ensure_cache_folder() {
    if (const Error made = make_directories(cache_dir())) return verification_error(made.message());
    return std::nullopt;
}

// Failures are returned in listing.error, not thrown. Items gathered before the failure stay in
// the list, so a caller must look at the error before using them.
verification_listing_t profile_verification_source_t::enumerate() {
    verification_listing_t listing;
    try {
        const std::vector<std::string> ids = kind_ == profile_kind_t::camera ? user_->camera_storage()->list()
                                             : kind_ == profile_kind_t::film ? user_->film_storage()->list(-1)
                                                                             : user_->print_storage()->list(-1);
        for (const std::string& id : ids) {
            const auto row = read_row(*user_, kind_, id);
            // The ids were listed before the rows are read, so a row may be gone by now; it is
            // left out and does not fail the listing.
            if (!row) continue;
            verification_item_t item;
            item.id = row->id;
            item.name = row->caption;
            // The id is added for film and camera but not for print, so in test mode a film
            // profile "A" with id "7" is shown as "A (7)".
            if (test_mode_ && kind_ != profile_kind_t::print) item.name += " (" + row->id + ")";
            // Plain joining, with no test of the stored path; that falls to check_file, which sees
            // the item next.
            item.path = user_->container_dir() + row->local_path;
            listing.items.push_back(std::move(item));
        }
    } catch (const std::exception& e) {
        listing.error = verification_error(e.what());
    } catch (...) {
        listing.error = verification_error(kind_ == profile_kind_t::camera ? "Could not enumerate camera profile files"
                                                                           : "Could not enumerate profile files");
    }
    return listing;
}

// Starts from invalid, so every early return means the file failed: it lies outside the folder or
// cannot be read. Only a matching proof or a full parse makes it valid, and only the parse asks
// for a new checksum file.
file_check_result_t profile_verification_source_t::check_file(const verification_item_t& item) {
    file_check_result_t result;
    result.status = file_check_status_t::invalid;
    if (!inside_profiles_dir(item.path)) {
        log_message(true, " **** ProfileVerification Error: profile %s lies outside its folder", item.id.c_str());
        return result;
    }
    const auto content = read_file_bytes(item.path);
    if (!content) return result;
    const std::string digest = md5_hex(content->data(), content->size());
    const auto stored = read_file_bytes(item.path + checksum_suffix);
    // A checksum spares the parse only where it records that these very
    // bytes were parsed and found sound. A file cut short or a page that an
    // older version installed, with the bare digits of its own bytes beside
    // it, is parsed and so found out.
    if (stored && std::string(stored->begin(), stored->end()) == digest + std::string(proof_mark)) {
        result.status = file_check_status_t::valid;
        return result;
    }
    if (parses_whole(item.path)) {
        result.status = file_check_status_t::valid;
        result.rewrite_checksum = true;
        result.checksum = digest;
    }
    return result;
}

// A failed write is logged and not returned, because the profile itself is sound; without the
// proof it is simply parsed again on the next run.
std::optional<fetcher_error_t> profile_verification_source_t::write_checksum(const verification_item_t& item,
                                                                             const file_check_result_t& result) {
    if (!result.rewrite_checksum || !inside_profiles_dir(item.path)) return std::nullopt;
    // Only check_file asks for a new checksum file, and only for a file it
    // has just parsed: what it stores records that.
    const std::string proved = result.checksum + std::string(proof_mark);
    // Replaced by a rename, so a link standing in its place is not followed.
    const std::string path = item.path + checksum_suffix;
    if (const Error written = write_file_atomically(path, proved.data(), proved.size())) {
        log_message(true, " **** ProfileVerification Error: %s %s:%i", written.message().c_str(), __FILE__, __LINE__);
    }
    return std::nullopt;
}

// A path outside the profile folder is left alone and reported as success, though check_file has
// already called the item invalid and the run counts it so.
std::optional<fetcher_error_t> profile_verification_source_t::remove_file(const verification_item_t& item) {
    if (!inside_profiles_dir(item.path)) return std::nullopt;
    // A file that is already gone is the wanted outcome, so ENOENT is no error. The checksum file
    // beside it is not removed here.
    if (::unlink(item.path.c_str()) != 0 && errno != ENOENT) return verification_error(std::strerror(errno));
    return std::nullopt;
}

// Serves film and print alone, and throws for camera, a null user or an empty key, so a source
// that exists has what its methods dereference and decode with.
std::shared_ptr<IProductionProfileVerificationSource> make_common_profile_verification_source(
    profile_kind_t kind, std::shared_ptr<User> user, std::vector<uint8_t> lut_key, bool test_mode) {
    if ((kind != profile_kind_t::film && kind != profile_kind_t::print) || !user || lut_key.empty()) {
        throw std::invalid_argument("Common profile verification source is incomplete");
    }
    return std::make_shared<common_profile_verification_source_t>(kind, std::move(user), std::move(lut_key), test_mode);
}

std::shared_ptr<IProductionProfileVerificationSource> make_camera_profile_verification_source(
    std::shared_ptr<User> user, std::vector<uint8_t> lut_key, bool test_mode) {
    if (!user || lut_key.empty()) throw std::invalid_argument("Camera profile verification source is incomplete");
    return std::make_shared<camera_profile_verification_source_t>(std::move(user), std::move(lut_key), test_mode);
}

}  // namespace vorlance::platform::fetcher
