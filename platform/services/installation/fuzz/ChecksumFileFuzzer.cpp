// Installed profile files and their checksum files over any bytes, checked
// by a film profile verification source in a real container. The input is
// the profile file, a line "@@" and the checksum file (no such line: no
// checksum file). The check must call the file sound without a new checksum
// exactly when the checksum file holds the 32 lower-case hexadecimal digits
// of the file's MD5 (computed here with OpenSSL's own one-shot call) followed
// by " parsed and sound", as the verification writes it after a parse; bare
// digits spare nothing. Otherwise a file without a LUT list is never sound; a
// file it calls sound gets its digits to store, and storing them leaves the
// profile file as it was and the checksum file holding the digits followed by
// " parsed and sound".

#include <openssl/evp.h>

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <memory>
#include <string>

#include "FuzzKey.h"
#include "FuzzSupport.h"
#include "vorlance/foundation/Files.h"
#include "vorlance/platform/services/ProfileVerification.h"

namespace {

using namespace vorlance;
using namespace vorlance::platform::fetcher;

std::string md5_of(const std::string& bytes) {
    unsigned char digest[16];
    EVP_Digest(bytes.data(), bytes.size(), digest, nullptr, EVP_md5(), nullptr);
    std::string hex;
    char pair[3];
    for (unsigned char b : digest) {
        std::snprintf(pair, sizeof pair, "%02x", b);
        hex += pair;
    }
    return hex;
}

void write_file(const std::string& path, const std::string& bytes) {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    ::setenv("VORLANCE_USER_LOCAL", fuzz::scratch_folder().c_str(), 1);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static const auto user = std::make_shared<platform::User>("fuzz", 0);
    static const auto source =
        make_common_profile_verification_source(profile_kind_t::film, user, fuzz::profile_test_key(), false);
    static const std::string folder = user->film_profiles_dir(false);
    static const bool made = !make_directories(folder);
    VORLANCE_FUZZ_CHECK(made, "no profile folder");

    const std::string input(reinterpret_cast<const char*>(data), size);
    const std::size_t split = input.find("\n@@\n");
    const std::string profile = input.substr(0, split);
    const verification_item_t item{"fuzz", "Fuzz", folder + "/fuzz.mlut"};
    const std::string checksum_path = item.path + ".md5";
    write_file(item.path, profile);
    std::remove(checksum_path.c_str());
    std::string stored;
    if (split != std::string::npos) {
        stored = input.substr(split + 4);
        write_file(checksum_path, stored);
    }

    const file_check_result_t result = source->check_file(item);
    const std::string digest = md5_of(profile);
    const std::string proved = digest + " parsed and sound";
    if (split != std::string::npos && stored == proved) {
        VORLANCE_FUZZ_CHECK(result.status == file_check_status_t::valid && !result.rewrite_checksum,
                            "a file whose checksum records its parse was not taken as it is");
        return 0;
    }
    // Any other file is parsed, and with no LUT it is no profile.
    const bool lut_list = profile.find("mlutClutList") != std::string::npos;
    if (!lut_list) {
        VORLANCE_FUZZ_CHECK(result.status != file_check_status_t::valid, "a file without a LUT list passed");
    }
    if (result.status != file_check_status_t::valid) {
        VORLANCE_FUZZ_CHECK(!result.rewrite_checksum, "an unsound file gets a checksum");
        return 0;
    }
    VORLANCE_FUZZ_CHECK(result.rewrite_checksum && result.checksum == digest,
                        "a file sound by its parse gets the checksum \"%s\"", result.checksum.c_str());
    const auto error = source->write_checksum(item, result);
    VORLANCE_FUZZ_CHECK(!error, "the checksum could not be stored");
    const auto now_profile = read_file_bytes(item.path);
    const auto now_checksum = read_file_bytes(checksum_path);
    VORLANCE_FUZZ_CHECK(now_profile && fuzz::bytes_text(*now_profile) == profile,
                        "storing the checksum changed the file");
    VORLANCE_FUZZ_CHECK(now_checksum && fuzz::bytes_text(*now_checksum) == proved, "the stored checksum");
    return 0;
}
