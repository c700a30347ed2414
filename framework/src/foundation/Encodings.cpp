/*
 * Turns base64 text into bytes and converts text between UTF-8 and UTF-16, keeping no state
 * between calls. Malformed input is not reported as an error: base64 decoding drops characters
 * outside its alphabet, and the text conversions put U+FFFD in place of what they can't decode.
 * Both UTF-8 entry points settle the length and then share one decoder, while the opposite
 * direction joins surrogate pairs into code points before encoding them.
 */
#include "vorlance/foundation/Encodings.h"

#include <cstring>

namespace vorlance {

namespace {

// The result is a six-bit value, or -1 for a byte outside the alphabet. Padding '=' and line
// breaks give -1 too, which is how the decoder comes to skip them.
int base64_value(uint8_t c) {
    if (c >= 'A' && c <= 'Z') return c - 'A';
    if (c >= 'a' && c <= 'z') return c - 'a' + 26;
    if (c >= '0' && c <= '9') return c - '0' + 52;
    if (c == '+') return 62;
    if (c == '/') return 63;
    return -1;
}

constexpr char32_t replacement_character = 0xFFFD;

void append_utf16(std::u16string& out, char32_t cp) {
    if (cp < 0x10000) {
        out.push_back(static_cast<char16_t>(cp));
    } else {
        // For U+1F600 the remainder is 0xF600: its upper ten bits, 0x3D, give the unit D83D and
        // its lower ten, 0x200, give DE00.
        cp -= 0x10000;
        out.push_back(static_cast<char16_t>(0xD800 + (cp >> 10)));
        out.push_back(static_cast<char16_t>(0xDC00 + (cp & 0x3FF)));
    }
}

// Surrogate values are not filtered here and would come out as three bytes, so the caller has to
// replace lone ones first.
void append_utf8(std::string& out, char32_t cp) {
    if (cp < 0x80) {
        out.push_back(static_cast<char>(cp));
    } else if (cp < 0x800) {
        out.push_back(static_cast<char>(0xC0 | (cp >> 6)));
        out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
    } else if (cp < 0x10000) {
        out.push_back(static_cast<char>(0xE0 | (cp >> 12)));
        out.push_back(static_cast<char>(0x80 | ((cp >> 6) & 0x3F)));
        out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
    } else {
        out.push_back(static_cast<char>(0xF0 | (cp >> 18)));
        out.push_back(static_cast<char>(0x80 | ((cp >> 12) & 0x3F)));
        out.push_back(static_cast<char>(0x80 | ((cp >> 6) & 0x3F)));
        out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
    }
}

std::u16string decode_utf8(const unsigned char* s, std::size_t n) {
    std::u16string out;
    // Enough for the whole result, since a sequence gives no more units than it has bytes: four
    // bytes become two units.
    out.reserve(n);
    std::size_t i = 0;
    while (i < n) {
        const unsigned char lead = s[i];
        if (lead < 0x80) {
            out.push_back(lead);
            ++i;
            continue;
        }
        // The number of continuation bytes and the allowed range of the first
        // one; the later ones are always 80..BF. The narrowed first ranges keep
        // out overlong forms, encoded surrogates and values above U+10FFFF.
        std::size_t need = 0;
        unsigned char lo = 0x80, hi = 0xBF;
        char32_t cp = 0;
        if (lead >= 0xC2 && lead <= 0xDF) {
            need = 1;
            cp = lead & 0x1F;
        } else if (lead >= 0xE0 && lead <= 0xEF) {
            need = 2;
            cp = lead & 0x0F;
            if (lead == 0xE0) lo = 0xA0;
            if (lead == 0xED) hi = 0x9F;
        } else if (lead >= 0xF0 && lead <= 0xF4) {
            need = 3;
            cp = lead & 0x07;
            if (lead == 0xF0) lo = 0x90;
            if (lead == 0xF4) hi = 0x8F;
        } else {
            out.push_back(static_cast<char16_t>(replacement_character));
            ++i;
            continue;
        }
        std::size_t j = 1;
        for (; j <= need; ++j) {
            // Input that ends inside a sequence leaves j at or below need, so it is handled like a
            // sequence broken by a wrong byte.
            if (i + j >= n) break;
            const unsigned char c = s[i + j];
            const unsigned char min = (j == 1) ? lo : 0x80;
            const unsigned char max = (j == 1) ? hi : 0xBF;
            if (c < min || c > max) break;
            cp = (cp << 6) | (c & 0x3F);
        }
        if (j <= need) {
            // The lead and the continuation bytes that fitted form one maximal
            // subpart; the byte that broke the sequence is read again.
            out.push_back(static_cast<char16_t>(replacement_character));
            // For E2 82 41 the loop stops at j = 2, so one U+FFFD stands for E2 82 and decoding
            // goes on at 41, the letter A.
            i += j;
            continue;
        }
        append_utf16(out, cp);
        i += need + 1;
    }
    return out;
}

}  // namespace

// The output is emptied before the input is read, so the two must not be the same vector.
void base64_decode(const std::vector<uint8_t>& encoded, std::vector<uint8_t>& output) {
    output.clear();
    output.reserve(encoded.size() / 4 * 3 + 3);
    std::size_t pos = 0;
    while (pos < encoded.size()) {
        // Places left unfilled by a short last group stay zero, so the shifts below still put the
        // filled ones in position.
        uint32_t values[4] = {0, 0, 0, 0};
        int k = 0;
        while (k < 4 && pos < encoded.size()) {
            const int v = base64_value(encoded[pos++]);
            if (v >= 0) values[k++] = static_cast<uint32_t>(v);
        }
        const uint32_t bits = (values[0] << 18) | (values[1] << 12) | (values[2] << 6) | values[3];
        const uint8_t bytes[3] = {static_cast<uint8_t>(bits >> 16), static_cast<uint8_t>(bits >> 8),
                                  static_cast<uint8_t>(bits)};
        // A group of k characters carries k - 1 whole bytes. "TWE=" gives k = 3 and the two bytes
        // of "Ma"; a single leftover character gives none.
        for (int b = 0; b + 1 < k; ++b) output.push_back(bytes[b]);
    }
}

std::u16string utf8_to_utf16(const std::string& text) {
    return decode_utf8(reinterpret_cast<const unsigned char*>(text.c_str()), std::strlen(text.c_str()));
}

std::u16string utf8_to_utf16(const char* data, std::size_t length) {
    if (data == nullptr) return std::u16string();
    // A length of zero asks for the text up to its terminating NUL, so the data must have one in
    // that case. With another length, NULs inside the data are converted too.
    if (length == 0) length = std::strlen(data);
    return decode_utf8(reinterpret_cast<const unsigned char*>(data), length);
}

std::string utf16_to_utf8(const std::u16string& text) {
    std::string out;
    out.reserve(text.size() * 3);
    for (std::size_t i = 0; i < text.size() && text[i] != 0; ++i) {
        const char16_t unit = text[i];
        if (unit >= 0xD800 && unit <= 0xDBFF && i + 1 < text.size() && text[i + 1] >= 0xDC00 && text[i + 1] <= 0xDFFF) {
            // D83D DE00 gives 0x10000 + (0x3D << 10) + 0x200 = 0x1F600. The extra step of i then
            // passes over the second unit of the pair.
            append_utf8(out, 0x10000 + ((char32_t(unit) - 0xD800) << 10) + (char32_t(text[i + 1]) - 0xDC00));
            ++i;
        } else if (unit >= 0xD800 && unit <= 0xDFFF) {
            append_utf8(out, replacement_character);
        } else {
            append_utf8(out, unit);
        }
    }
    return out;
}

}  // namespace vorlance
