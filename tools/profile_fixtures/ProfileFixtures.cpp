/*
 * Builds test profiles as XMP text, and the square LUT images that can go into them. A LUT starts
 * as a function of r, g and b, is sampled into a square of blue tiles and is then encoded as PNG.
 * The profile writer takes finished image bytes, encrypts each image with the caller's key and
 * stores the result as base64 beside the plain attributes. The two halves share no state, so a
 * profile can also carry images from elsewhere.
 */
#include "vorlance/fixtures/ProfileFixtures.h"

#include <algorithm>
#include <cmath>

#include "vorlance/gen/PngWriter.h"
#include "vorlance/user/profile/BlowfishCipher.h"

namespace vorlance::fixtures {
namespace {

// Works in one pass over the input, so the ampersand of an inserted entity is not escaped again.
std::string xml_escaped(const std::string& text) {
    std::string out;
    for (char c : text) {
        switch (c) {
            case '&':
                out += "&amp;";
                break;
            case '<':
                out += "&lt;";
                break;
            case '>':
                out += "&gt;";
                break;
            case '"':
                out += "&quot;";
                break;
            default:
                out += c;
        }
    }
    return out;
}

std::string base64(const std::vector<uint8_t>& bytes) {
    static const char alphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
    std::string out;
    for (std::size_t i = 0; i < bytes.size(); i += 3) {
        // Missing bytes of the last group count as zero here and become '=' below. A single byte
        // 0xFF gives n = 0xFF0000, indices 63 and 48, and so "/w==".
        const uint32_t n = (uint32_t(bytes[i]) << 16) | (i + 1 < bytes.size() ? uint32_t(bytes[i + 1]) << 8 : 0) |
                           (i + 2 < bytes.size() ? uint32_t(bytes[i + 2]) : 0);
        out += alphabet[(n >> 18) & 63];
        out += alphabet[(n >> 12) & 63];
        out += i + 1 < bytes.size() ? alphabet[(n >> 6) & 63] : '=';
        out += i + 2 < bytes.size() ? alphabet[n & 63] : '=';
    }
    return out;
}

}  // namespace

// The fixture kind changes only the name of the attribute element; the LUT list is written alike
// for both. Attribute names go in unescaped as element names, so they must be valid XML names.
std::string make_profile_xmp(const profile_fixture_t& fixture, const std::vector<uint8_t>& key) {
    const char* attributes_name =
        fixture.kind == ProfileKind::camera ? "Vorlance:clutAttributes.undo" : "Vorlance:mlutAttributes.undo";
    std::string xmp;
    xmp += "<?xpacket begin=\"\" id=\"W5M0MpCehiHzreSzNTczkc9d\"?>\n";
    xmp += "<x:xmpmeta xmlns:x=\"adobe:ns:meta/\">\n";
    xmp += " <rdf:RDF xmlns:rdf=\"http://www.w3.org/1999/02/22-rdf-syntax-ns#\">\n";
    xmp += "  <rdf:Description rdf:about=\"\" xmlns:Vorlance=\"" + std::string(profile_namespace_uri) + "\">\n";
    xmp += "   <" + std::string(attributes_name) + ">\n    <rdf:Seq>\n     <rdf:li rdf:parseType=\"Resource\">\n";
    for (const attribute_t& attribute : fixture.attributes) {
        xmp += "      <rdf:" + attribute.name + ">";
        // Items take precedence: when there are some, the attribute's text is not written.
        if (attribute.items.empty()) {
            xmp += xml_escaped(attribute.text);
        } else {
            xmp += "<rdf:Bag>";
            for (const auto& item : attribute.items) xmp += "<rdf:li>" + xml_escaped(item) + "</rdf:li>";
            xmp += "</rdf:Bag>";
        }
        xmp += "</rdf:" + attribute.name + ">\n";
    }
    xmp += "     </rdf:li>\n    </rdf:Seq>\n   </" + std::string(attributes_name) + ">\n";
    // Without LUTs the whole list is left out and the key is not used.
    if (!fixture.luts.empty()) {
        static const char* exposures[] = {"under", "normal", "over"};
        BlowfishCipher cipher(key);
        xmp += "   <Vorlance:mlutClutList.undo>\n    <rdf:Seq>\n     <rdf:li rdf:parseType=\"Resource\">\n";
        xmp += "      <rdf:clutList>\n       <rdf:Seq>\n";
        for (std::size_t i = 0; i < fixture.luts.size(); ++i) {
            const lut_item_t& item = fixture.luts[i];
            std::vector<uint8_t> sealed;
            cipher.encrypt(item.image, sealed);
            // An unnamed exposure follows the position in the list: under, normal, then over for
            // the third and every later LUT.
            const std::string exposure =
                !item.exposure.empty() ? item.exposure : exposures[std::min<std::size_t>(i, 2)];
            xmp += "        <rdf:li rdf:parseType=\"Resource\"><rdf:value>" + base64(sealed) +
                   "</rdf:value><Vorlance:exposure>" + xml_escaped(exposure) + "</Vorlance:exposure></rdf:li>\n";
        }
        xmp += "       </rdf:Seq>\n      </rdf:clutList>\n     </rdf:li>\n    </rdf:Seq>\n";
        xmp += "   </Vorlance:mlutClutList.undo>\n";
    }
    xmp += "  </rdf:Description>\n </rdf:RDF>\n</x:xmpmeta>\n<?xpacket end=\"w\"?>\n";
    return xmp;
}

// Blue picks the tile, red the column and green the row inside it. With 2 tiles per side and 4
// entries (width 8), r=1, g=2, b=3 gives x=5, y=6 and byte offset (6*8+5)*3 = 159. The indices are
// not checked, so each must be below entries().
const uint8_t* square_lut_t::entry(uint32_t r, uint32_t g, uint32_t b) const {
    const uint32_t n = entries();
    const uint32_t x = (b % tiles_per_side) * n + r;
    const uint32_t y = (b / tiles_per_side) * n + g;
    return &rgb[(std::size_t(y) * width + x) * 3];
}

square_lut_t square_lut_texels(uint32_t tiles_per_side, const lut_function_t& f) {
    square_lut_t lut;
    lut.tiles_per_side = tiles_per_side;
    const uint32_t n = lut.entries();
    lut.width = n * tiles_per_side;
    lut.rgb.resize(std::size_t(lut.width) * lut.width * 3);
    // Maps the first entry to 0 and the last to 1; a single entry gives 0 instead of dividing by
    // zero.
    auto coordinate = [n](uint32_t i) { return n > 1 ? float(i) / float(n - 1) : 0.f; };
    // Clamping comes before the conversion so that results outside 0 to 1 saturate instead of
    // wrapping; 0.5 becomes 128.
    auto byte = [](float v) { return static_cast<uint8_t>(std::lround(std::clamp(v, 0.f, 1.f) * 255.f)); };
    for (uint32_t y = 0; y < lut.width; ++y) {
        for (uint32_t x = 0; x < lut.width; ++x) {
            // The inverse of the layout in entry(): tiles count left to right, then down, and the
            // tile number is the blue index.
            const uint32_t tile = (y / n) * tiles_per_side + x / n;
            const auto value = f(coordinate(x % n), coordinate(y % n), coordinate(tile));
            uint8_t* p = &lut.rgb[(std::size_t(y) * lut.width + x) * 3];
            for (int c = 0; c < 3; ++c) p[c] = byte(value[c]);
        }
    }
    return lut;
}

std::vector<uint8_t> square_lut_png(const square_lut_t& lut) {
    return gen::encode_png(lut.width, lut.width, 3, lut.rgb.data());
}

// A gain above 1 saturates: with 4 entries and a red gain of 2, red index 2 gives 1.33 and is
// stored as 255.
std::vector<uint8_t> square_lut_png(uint32_t tiles_per_side, std::array<float, 3> gain) {
    return square_lut_png(square_lut_texels(tiles_per_side, [gain](float r, float g, float b) {
        return std::array<float, 3>{r * gain[0], g * gain[1], b * gain[2]};
    }));
}

}  // namespace vorlance::fixtures
