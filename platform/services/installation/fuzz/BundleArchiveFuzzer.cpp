// Bundle archives over any bytes, unpacked into a scratch folder. The
// extraction fails with Error 400 and a text, or succeeds; either way it
// wrote nothing outside its folder (a sibling folder and the folder above
// stay as they were), made no link, and left only regular files and folders
// whose bytes stay within the limits it was given.

#include <sys/stat.h>

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <string>

#include "FuzzSupport.h"
#include "vorlance/platform/services/BundleFiles.h"

namespace {

using namespace vorlance;
namespace fs = std::filesystem;

// The entries directly in the scratch folder, which the extraction must
// leave as they are: the archive, the destination and a sibling.
std::size_t entries_in(const fs::path& folder) {
    std::size_t n = 0;
    for ([[maybe_unused]] const auto& entry : fs::directory_iterator(folder)) ++n;
    return n;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const fs::path& scratch = fuzz::scratch_folder();
    const fs::path archive = scratch / "bundle.zip";
    const fs::path destination = scratch / "unpacked";
    const fs::path sibling = scratch / "sibling";
    fs::remove_all(destination);
    fs::create_directories(sibling);
    {
        std::ofstream out(archive, std::ios::binary | std::ios::trunc);
        out.write(reinterpret_cast<const char*>(data), static_cast<std::streamsize>(size));
    }
    common::profile::unzip_limits_t limits;
    limits.max_entries = 64;
    limits.max_total_bytes = 1 << 20;
    const Error error = common::profile::unzip_to(archive.string(), destination.string(), {}, limits);
    if (error) {
        VORLANCE_FUZZ_CHECK(error.code() == 400 && !error.message().empty(), "refused with %d", error.code());
    }
    VORLANCE_FUZZ_CHECK(entries_in(scratch) == 3 || (error && entries_in(scratch) == 2),
                        "the extraction wrote beside its folder");
    VORLANCE_FUZZ_CHECK(fs::is_empty(sibling), "the extraction wrote into a sibling folder");
    std::uintmax_t bytes = 0;
    std::size_t files = 0;
    if (fs::exists(destination)) {
        for (const auto& entry : fs::recursive_directory_iterator(destination)) {
            const fs::file_status status = entry.symlink_status();
            VORLANCE_FUZZ_CHECK(fs::is_regular_file(status) || fs::is_directory(status),
                                "%s is neither file nor folder", entry.path().c_str());
            if (fs::is_regular_file(status)) {
                bytes += entry.file_size();
                ++files;
            }
        }
    }
    VORLANCE_FUZZ_CHECK(files <= limits.max_entries && bytes <= limits.max_total_bytes,
                        "%zu files of %ju bytes unpacked", files, bytes);
    return 0;
}
