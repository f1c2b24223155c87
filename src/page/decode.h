// Response decoding: the raw bytes of a response body to page source.
//
// A byte below 0x80 is one character in either mode. A byte of 0x80 or more
// starts a three-byte group in UTF-8 mode (the charset name is exactly "UTF8"
// or "UTF-8") and a two-byte pair of code page 936 in every other case. Follow
// bytes are taken whatever their values, and no marks are checked: the result
// is the page source character by character, one character per pair or group.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>

namespace sorvik {

// Decodes `Bytes` under the charset name `CodeType` (compared whole, with
// case). std::nullopt when a pair or group runs past the last byte; nothing
// decoded before that point is returned. An empty body gives an empty string.
std::optional<std::u16string> Bytes_to_Unicode(std::span<const std::uint8_t> Bytes,
                                               std::u16string_view CodeType);

// The one character that the pair BY1 BY2 (BY1 >= 0x80) denotes in code page
// 936. A pair that the code page does not define as one character gives
// U+FFFD, still one character; so do arguments that are not byte values or a
// BY1 below 0x80. The first call of this or of double-byte decoding, from any
// thread, builds the code page's table from ICU (a few milliseconds).
std::u16string Unicode(std::int16_t BY1, std::int16_t BY2);

// The one character of the group BY1 BY2 BY3 (BY1 >= 0x80), built from their
// joined bit strings: digits 5-8, 11-16 and 19-24. For three bytes of 0x80 or
// more this is the value of a three-byte UTF-8 sequence; a follow byte below
// 0x80 has a shorter bit string and shifts the digits the positions pick.
std::u16string UTF8_to_Unicode(std::int16_t BY1, std::int16_t BY2, std::int16_t BY3);

}  // namespace sorvik
