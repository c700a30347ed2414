#pragma once
// The verification sources: for one kind, which profiles are installed, how
// one file is checked against its checksum file, and how a checksum file is
// repaired or an unsound profile file removed. The verifier port
// (ProfileVerifierPort.h) drives a source item by item.
//
// The checksum file of "<file>" is "<file>.md5". The verification writes it
// only after it has parsed the file and found it sound, as the 32 lower-case
// hexadecimal digits of the file's MD5 followed by " parsed and sound", with
// no line end. A file whose checksum file holds exactly that for its bytes is
// sound after one read and one MD5. Any other file is parsed again, bypassing
// (and rewriting) its cache set: also one whose checksum file holds the bare
// digits of its bytes, as older versions wrote them, which could stand beside
// a file cut short or a page they had not found out. A file is sound when it
// parses, carries at least one payload and every payload deciphers to
// something (a film or print-media file with no payload at all is no
// profile), and its checksum file is then written afresh.
//
// A source never touches anything outside its kind's profile folder: an item
// whose path leaves it (a row whose local_path climbs out, or names another
// kind's folder) is unsound, and removing it deletes nothing. A file that is
// already gone counts as removed.

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "vorlance/platform/services/ProductionPorts.h"
#include "vorlance/user/User.h"

namespace vorlance::platform::fetcher {

// The 32 lower-case hexadecimal digits of the MD5 (RFC 1321) of the bytes.
std::string md5_hex(const void* data, std::size_t size);

// What the two sources share; the kind decides the storage, the folders and
// the reader.
class profile_verification_source_t : public IProductionProfileVerificationSource {
public:
    profile_kind_t kind() const override { return kind_; }
    std::optional<fetcher_error_t> ensure_cache_folder() override;
    verification_listing_t enumerate() override;
    file_check_result_t check_file(const verification_item_t& item) override;
    std::optional<fetcher_error_t> write_checksum(const verification_item_t& item,
                                                  const file_check_result_t& result) override;
    std::optional<fetcher_error_t> remove_file(const verification_item_t& item) override;

protected:
    profile_verification_source_t(profile_kind_t kind, std::shared_ptr<User> user, std::vector<uint8_t> lut_key,
                                  bool test_mode);
    ~profile_verification_source_t() override;

private:
    std::string profiles_dir() const;
    std::string cache_dir() const;
    // True when the path names something below the kind's profile folder.
    bool inside_profiles_dir(const std::string& path) const;
    // The profile file parses and carries payloads, none of them empty.
    bool parses_whole(const std::string& path) const;

    profile_kind_t kind_;
    std::shared_ptr<User> user_;
    std::vector<uint8_t> lut_key_;
    bool test_mode_;
};

// Film (0) and print-media (1) profiles.
class common_profile_verification_source_t final : public profile_verification_source_t {
public:
    common_profile_verification_source_t(profile_kind_t kind, std::shared_ptr<User> user, std::vector<uint8_t> lut_key,
                                         bool test_mode)
        : profile_verification_source_t(kind, std::move(user), std::move(lut_key), test_mode) {}
};

// Camera profiles (kind 2).
class camera_profile_verification_source_t final : public profile_verification_source_t {
public:
    camera_profile_verification_source_t(std::shared_ptr<User> user, std::vector<uint8_t> lut_key, bool test_mode)
        : profile_verification_source_t(profile_kind_t::camera, std::move(user), std::move(lut_key), test_mode) {}
};

// The sources of the container's profiles. In test mode film and camera
// profiles are shown as "<caption> (<id>)", print media by their caption.
// Throw std::invalid_argument "Common profile verification source is
// incomplete" (a kind other than film or print media, no container, no key)
// and "Camera profile verification source is incomplete" (no container, no key).
std::shared_ptr<IProductionProfileVerificationSource> make_common_profile_verification_source(
    profile_kind_t kind, std::shared_ptr<User> user, std::vector<uint8_t> lut_key, bool test_mode);
std::shared_ptr<IProductionProfileVerificationSource> make_camera_profile_verification_source(
    std::shared_ptr<User> user, std::vector<uint8_t> lut_key, bool test_mode);

}  // namespace vorlance::platform::fetcher
