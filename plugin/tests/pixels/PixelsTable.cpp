// The pixel conversion's cross-backend table: each of the sixteen kernels
// gives the same image on the CUDA stand-in and on PoCL, and the image of the
// host reference (PixelsReference.h), within the tolerances stated per case.
// The inputs are in PixelsInputs.h, the case bodies in PixelsCases.cpp.
//
// Tolerances, absolute per float:
// - Channel orders, float and half copies: none. A half is stored rounded
//   toward zero by both backends and by the reference alike.
// - Integer channels into the texture: the channel times the single-precision
//   reciprocal of the white (1/255, 1/32768) is within one rounding of the
//   exact quotient, below 1.2e-7 for values up to 2 (16-bit channels reach
//   65535 / 32768); both backends compute the same float.
// - Integer channels out of the texture: none. Both backends truncate the
//   same float product, and none of these products lies so close below a
//   whole number that single precision rounds it up onto it (the unit test
//   allows for that case).
// - VUYA in floats: a few roundings through the matrices in single precision,
//   where PoCL may fuse a multiply and an add; values reach about 3 and the
//   results differ by up to 2.4e-7: 1e-6, between the backends and against
//   the reference.
#include <map>
#include <stdexcept>
#include <string>
#include <vector>

#include "CrossBackend.h"
#include "CrossBackendInputs.h"
#include "PixelsInputs.h"

namespace vorlance::cross_backend {

namespace {

namespace inputs = plugin::pixels_cases;
using plugin::reference::Order;
using plugin::reference::Storage;

CaseInfo row_of(const inputs::PixelCase& c) {
    const bool integer = c.layout.storage == Storage::u8 || c.layout.storage == Storage::u16;
    const bool floats_out = !c.into_texture && !integer;
    if (c.layout.order == Order::vuya && (c.into_texture || floats_out)) return {c.name, 1e-6f, 1e-6f};
    if (c.into_texture && integer) return {c.name, 0.0f, 1.2e-7f};
    return {c.name, 0.0f, 0.0f};
}

std::vector<float> into_texture_reference(const inputs::PixelCase& c) {
    const std::vector<uint8_t> bytes = inputs::frame_bytes(c.layout.storage);
    std::vector<float> out;
    for (size_t y = 0; y < inputs::frame_height; ++y) {
        for (size_t x = 0; x < inputs::frame_width; ++x) {
            const auto pixel = inputs::pixel_of(c.layout.storage, bytes, inputs::frame_width, x, y);
            for (double v : plugin::reference::to_texture(c.layout, pixel)) out.push_back(static_cast<float>(v));
        }
    }
    return out;
}

std::vector<float> out_of_texture_reference(const inputs::PixelCase& c) {
    const std::vector<float> image = image_with_specials();
    std::vector<float> out;
    for (size_t i = 0; i < image.size(); i += 4) {
        const plugin::reference::Channels texel{image[i], image[i + 1], image[i + 2], image[i + 3]};
        for (double v : plugin::reference::from_texture(c.layout, texel)) out.push_back(static_cast<float>(v));
    }
    return out;
}

}  // namespace

const std::vector<CaseInfo>& case_table() {
    static const std::vector<CaseInfo> table = [] {
        std::vector<CaseInfo> rows;
        for (const inputs::PixelCase& c : inputs::cases()) rows.push_back(row_of(c));
        return rows;
    }();
    return table;
}

std::vector<float> reference_image(const std::string& case_name) {
    const inputs::PixelCase* c = inputs::find_case(case_name);
    if (!c) throw std::runtime_error("no host reference for " + case_name);
    return c->into_texture ? into_texture_reference(*c) : out_of_texture_reference(*c);
}

}  // namespace vorlance::cross_backend
