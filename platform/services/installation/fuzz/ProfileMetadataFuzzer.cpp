// The metadata of a bundle's profile files over any bytes: the packet is
// parsed as a film and as a camera profile under the fixed test key, and
// every reader that builds a database row from it is run. The readers never
// fail; their flags are true exactly for the text "True"; a camera profile
// without an id is known by vendor, model and format; and a timestamp gives
// the same moment through both of its readers. The input is also read as a
// timestamp itself.

#include <cstddef>
#include <cstdint>
#include <ctime>
#include <string>

#include "FuzzKey.h"
#include "FuzzSupport.h"
#include "vorlance/platform/services/ProfileMetadata.h"

namespace {

using namespace vorlance;

void check_timestamp(const std::string& text) {
    const int64_t seconds = iso8601_seconds(text);
    std::tm fields = parse_iso8601(text);
    if (seconds == -1) return;
    VORLANCE_FUZZ_CHECK(int64_t(std::mktime(&fields)) == seconds, "\"%s\" read as two moments", text.c_str());
}

void check_film(const std::string& packet) {
    const auto file = parse_mlut_xmp(packet, fuzz::profile_test_key(), "", "");
    if (!file) return;
    (void)mlut_author(*file);
    (void)mlut_revision(*file);
    (void)mlut_color_type(*file);
    (void)mlut_film_type(*file);
    (void)mlut_iso_index(*file);
    (void)mlut_datetime(*file);
    (void)mlut_expand_blending_mode(*file);
    (void)mlut_expand_impact(*file);
    (void)mlut_profile_caption(*file);
    const XmpValue photo = get_mlut_attribute(*file, "nsisPhotoEnabled");
    VORLANCE_FUZZ_CHECK(mlut_photo_enabled(*file) == (photo && photo.text() == "True"), "the photo flag");
    const XmpValue video = get_mlut_attribute(*file, "nsisVideoEnabled");
    VORLANCE_FUZZ_CHECK(mlut_video_enabled(*file) == (video && video.text() == "True"), "the video flag");
    if (const XmpValue datetime = get_mlut_attribute(*file, "datetime")) check_timestamp(datetime.text());
}

void check_camera(const std::string& packet) {
    const auto file = parse_clut_xmp(packet, fuzz::profile_test_key(), "", "");
    if (!file) return;
    const std::string id = clut_profile_id(*file);
    if (!find_xmp_value(*file, "nsid")) {
        VORLANCE_FUZZ_CHECK(id == clut_vendor(*file) + "-" + clut_model(*file) + "-" + clut_format(*file),
                            "the id of a camera profile without one");
    }
    (void)clut_caption(*file);
    (void)clut_author(*file);
    (void)clut_revision(*file);
    const XmpValue video = find_xmp_value(*file, "nsisVideoEnabled");
    VORLANCE_FUZZ_CHECK(clut_video_enabled(*file) == (video && video.text() == "True"), "the video flag");
    (void)clut_photo_enabled(*file);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::string packet(reinterpret_cast<const char*>(data), size);
    if (size < 64) check_timestamp(packet);
    check_film(packet);
    check_camera(packet);
    return 0;
}
