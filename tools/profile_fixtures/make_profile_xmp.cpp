// make_profile_xmp: writes a profile file for tests from LUT images.
//
//   make_profile_xmp --kind film|camera --settings <settings.json> --out <file>
//                    [--attribute <name>=<value>]... [--lut <image>]...
//
// The key is the "profile_lut_key" of the settings file (which must be the
// owner's alone, as every settings file); it is never taken from the command
// line, where other users could read it.

#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "vorlance/fixtures/ProfileFixtures.h"
#include "vorlance/foundation/Files.h"
#include "vorlance/foundation/Settings.h"

namespace {

int usage() {
    std::fprintf(stderr,
                 "usage: make_profile_xmp --kind film|camera --settings <file> --out <file> "
                 "[--attribute <name>=<value>]... [--lut <image>]...\n");
    return 2;
}

}  // namespace

int main(int argc, char** argv) {
    using namespace vorlance;
    fixtures::profile_fixture_t fixture;
    std::string settings_path, out_path;
    for (int i = 1; i < argc; ++i) {
        const std::string option = argv[i];
        if (i + 1 >= argc) return usage();
        const std::string value = argv[++i];
        if (option == "--kind" && (value == "film" || value == "camera")) {
            fixture.kind = value == "film" ? fixtures::ProfileKind::film : fixtures::ProfileKind::camera;
        } else if (option == "--settings") {
            settings_path = value;
        } else if (option == "--out") {
            out_path = value;
        } else if (option == "--attribute" && value.find('=') != std::string::npos) {
            fixture.attributes.push_back({value.substr(0, value.find('=')), value.substr(value.find('=') + 1), {}});
        } else if (option == "--lut") {
            auto image = read_file_bytes(value);
            if (!image) {
                std::fprintf(stderr, "make_profile_xmp: %s\n", image.error().message().c_str());
                return 1;
            }
            fixture.luts.push_back({std::move(*image), {}});
        } else {
            return usage();
        }
    }
    if (settings_path.empty() || out_path.empty()) return usage();

    const auto settings = Settings::load_file(settings_path);
    if (!settings) {
        std::fprintf(stderr, "make_profile_xmp: %s\n", settings.error().message().c_str());
        return 1;
    }
    const auto key = settings->get_hex_bytes(setting_key::profile_lut_key, 32);
    if (!key || key->empty()) {
        std::fprintf(stderr, "make_profile_xmp: the settings file has no profile_lut_key of 32 bytes\n");
        return 1;
    }
    const std::string xmp = fixtures::make_profile_xmp(fixture, *key);
    if (const Error written = write_file_atomically(out_path, xmp.data(), xmp.size())) {
        std::fprintf(stderr, "make_profile_xmp: %s\n", written.message().c_str());
        return 1;
    }
    return 0;
}
