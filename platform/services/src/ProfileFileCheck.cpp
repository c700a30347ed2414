/*
 * Decides whether a profile file is usable: the path versions read it with the LUT key and pass
 * the parsed file to the version that looks at its LUTs. An empty Error means it passed, and every
 * refusal has code 604.
 */
#include "vorlance/platform/services/ProfileFileCheck.h"

namespace vorlance::platform {

Error check_film_profile(const MlutXmpFile& file) {
    if (file.luts.empty()) return Error(604, "it carries no LUT");
    for (const auto& lut : file.luts) {
        // One empty LUT refuses the whole file, even when the others deciphered.
        if (lut.empty()) return Error(604, "a LUT of it does not decipher with the profile LUT key");
    }
    return Error();
}

Error check_camera_profile(const ClutXmpFile& file) {
    // With a single LUT, a missing one and an undeciphered one look the same here.
    if (file.lut.empty()) return Error(604, "it carries no LUT that deciphers with the profile LUT key");
    return Error();
}

Error check_film_profile_file(const std::string& path, const std::vector<uint8_t>& lut_key) {
    const auto file = read_mlut_xmp(path, lut_key, std::string(), true);
    if (!file) return Error(604, "it cannot be read as a profile (" + file.error().message() + ")");
    return check_film_profile(*file);
}

Error check_camera_profile_file(const std::string& path, const std::vector<uint8_t>& lut_key) {
    const auto file = read_clut_xmp(path, lut_key, std::string(), true);
    if (!file) return Error(604, "it cannot be read as a profile (" + file.error().message() + ")");
    return check_camera_profile(*file);
}

}  // namespace vorlance::platform
