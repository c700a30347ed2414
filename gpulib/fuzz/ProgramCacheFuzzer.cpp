// The program binary cache file reader over any bytes. The file is decoded
// twice: against a fixed program text and device, and against the text hash
// and device the file itself names (read here independently of the reader).
// A decode that gives a binary must be one that encoding the same binary for
// the same text and device gives back byte for byte; and a file whose fields
// this reading finds whole, with a length and checksum that match, must be
// taken.

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "FuzzSupport.h"
#include "vorlance/foundation/Hash.h"
#include "vorlance/gpu/opencl/Program.h"

namespace {

using namespace vorlance;
using namespace vorlance::opencl;

struct Fields {
    uint64_t source_hash = 0;
    DeviceIdentity device;
    uint64_t length = 0;
    uint64_t checksum = 0;
    size_t binary_at = 0;
};

// The header as the format describes it, little-endian throughout.
std::optional<Fields> read_fields(const std::vector<unsigned char>& file) {
    size_t at = 0;
    auto take = [&](size_t n) -> std::optional<uint64_t> {
        if (file.size() - at < n) return std::nullopt;
        uint64_t v = 0;
        for (size_t i = 0; i < n; ++i) v |= uint64_t(file[at + i]) << (8 * i);
        at += n;
        return v;
    };
    auto text = [&]() -> std::optional<std::string> {
        const auto n = take(4);
        if (!n || file.size() - at < *n) return std::nullopt;
        std::string s(file.begin() + std::ptrdiff_t(at), file.begin() + std::ptrdiff_t(at + *n));
        at += *n;
        return s;
    };
    if (file.size() < 8 || std::string(file.begin(), file.begin() + 8) != "VRLNCLB1") return std::nullopt;
    at = 8;
    Fields f;
    const auto hash = take(8);
    const auto name = text();
    const auto version = name ? text() : std::nullopt;
    const auto driver = version ? text() : std::nullopt;
    const auto length = driver ? take(8) : std::nullopt;
    const auto checksum = length ? take(8) : std::nullopt;
    if (!hash || !checksum) return std::nullopt;
    f.source_hash = *hash;
    f.device = {*name, *version, *driver};
    f.length = *length;
    f.checksum = *checksum;
    f.binary_at = at;
    return f;
}

void check_round_trip(const std::vector<unsigned char>& file, uint64_t source_hash, const DeviceIdentity& device) {
    const auto binary = decode_cache_file(file, source_hash, device);
    if (!binary) return;
    VORLANCE_FUZZ_CHECK(!binary->empty(), "an empty binary was taken");
    VORLANCE_FUZZ_CHECK(encode_cache_file(source_hash, device, *binary) == file,
                        "a taken file is not the encoding of its binary");
}

const DeviceIdentity& fixed_device() {
    static const DeviceIdentity device{"pthread-cpu", "OpenCL 3.0 PoCL", "3.1"};
    return device;
}

const uint64_t fixed_source_hash = fnv1a64("kernel void k() {}");

// Seeds: whole files for the fixed text and device, one for another device
// and one with an empty device name.
void write_files(const std::filesystem::path& folder) {
    const std::vector<unsigned char> binary = {0x7F, 'E', 'L', 'F', 2, 1, 1, 0, 0, 0, 0, 0};
    const auto save = [&](const char* name, const std::vector<unsigned char>& file) {
        fuzz::write_seed(folder / name, file.data(), file.size());
    };
    save("fixed", encode_cache_file(fixed_source_hash, fixed_device(), binary));
    save("other-device", encode_cache_file(7, DeviceIdentity{"gpu", "OpenCL 1.2", "550.1"}, binary));
    save("empty-name", encode_cache_file(0, DeviceIdentity{}, std::vector<unsigned char>(300, 0xAB)));
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    fuzz::write_seeds_if_asked(write_files);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::vector<unsigned char> file(data, data + size);
    check_round_trip(file, fixed_source_hash, fixed_device());

    const auto fields = read_fields(file);
    if (!fields) {
        VORLANCE_FUZZ_CHECK(!decode_cache_file(file, 0, DeviceIdentity{}), "a torn file was taken");
        return 0;
    }
    check_round_trip(file, fields->source_hash, fields->device);
    const bool whole = fields->length != 0 && file.size() - fields->binary_at == fields->length &&
                       fnv1a64(file.data() + fields->binary_at, file.size() - fields->binary_at) == fields->checksum;
    const bool taken = decode_cache_file(file, fields->source_hash, fields->device).has_value();
    VORLANCE_FUZZ_CHECK(taken == whole, "a file whose fields %s was %s", whole ? "match" : "do not match",
                        taken ? "taken" : "refused");
    return 0;
}
