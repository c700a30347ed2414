#pragma once
// Base64 decoding of profile payloads and the UTF-8 / UTF-16 conversions used
// where an interface speaks UTF-16.
//
// UTF-16 text is std::u16string: on this platform wchar_t (and so std::wstring)
// holds 32-bit units, and only char16_t gives the 16-bit code units that the
// UTF-16 interfaces exchange.

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace vorlance {

// Standard alphabet (A-Z, a-z, 0-9, '+', '/'). Every other byte, the padding '='
// included, is skipped wherever it stands, so padding is neither needed nor
// checked: "QQ", "QQ==" and "Q Q=\n" all give the single byte 0x41. A final group
// of k characters gives k - 1 bytes; a lone trailing character gives nothing.
// The output is cleared first. Any input gives some output; nothing fails.
void base64_decode(const std::vector<uint8_t>& encoded, std::vector<uint8_t>& output);

// UTF-8 to UTF-16. The string form converts up to the first zero byte. The
// pointer form converts exactly `length` bytes, or up to the terminating zero
// when `length` is 0; a null pointer gives an empty result.
//
// Ill-formed input never fails: every maximal subpart of an ill-formed sequence
// becomes one U+FFFD (the Unicode substitution practice). A maximal subpart is
// the longest run that starts a well-formed sequence: "E2 82" followed by 'x'
// gives one U+FFFD and then 'x'; a stray continuation byte, a lead byte C0, C1
// or F5-FF, an overlong form ("E0 80"), an encoded surrogate ("ED A0") or a value
// above U+10FFFF ("F4 90") each stop after their first byte, one U+FFFD per byte.
std::u16string utf8_to_utf16(const std::string& text);
std::u16string utf8_to_utf16(const char* data, std::size_t length);

// UTF-16 to UTF-8, up to the first zero code unit. A surrogate pair becomes one
// four-byte sequence; an unpaired surrogate becomes U+FFFD (EF BF BD).
std::string utf16_to_utf8(const std::u16string& text);

}  // namespace vorlance
