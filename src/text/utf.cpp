/*
 * Converts text between UTF-8 and UTF-16 and replaces what is ill-formed with U+FFFD. The loops
 * over UTF-8 take non-ASCII input through one decoder and advance by the length it reports, so
 * checking, converting and repairing agree on where each ill-formed part ends. From UTF-16,
 * surrogate pairs are joined first, then written by the same encoder that writes the replacement
 * character.
 */
#include "text/utf.h"

#include <unicode/utf16.h>
#include <unicode/utf8.h>

#include <algorithm>
#include <cstdint>

namespace sorvik {

Utf8Character readUtf8(std::string_view text, std::size_t at) {
  // No sequence is longer than four bytes.
  const auto* bytes = reinterpret_cast<const std::uint8_t*>(text.data() + at);
  // `at` must be below text.size(), or the subtraction gives no readable byte. Capping before the
  // cast keeps it within int32 however long the text is.
  const auto length = static_cast<std::int32_t>(std::min<std::size_t>(text.size() - at, 4));
  std::int32_t read = 0;
  UChar32 character = 0;
  U8_NEXT(bytes, read, length, character);
  // U8_NEXT signals an ill-formed sequence with a negative value, yet has moved `read` by at least
  // one byte, so callers' loops still advance. For "\xE6\xB5x" it is 2, leaving the "x" for the
  // next call.
  if (character < 0) return {0xFFFD, static_cast<std::size_t>(read), false};
  return {static_cast<char32_t>(character), static_cast<std::size_t>(read), true};
}

bool isValidUtf8(std::string_view text) {
  for (std::size_t at = 0; at < text.size();) {
    const Utf8Character read = readUtf8(text, at);
    if (!read.wellFormed) return false;
    at += read.length;
  }
  return true;
}

void appendUtf8(std::string& out, char32_t character) {
  std::uint8_t bytes[U8_MAX_LENGTH];
  std::int32_t length = 0;
  // The unsafe macro checks neither range nor space: four bytes suffice only for a valid code
  // point.
  U8_APPEND_UNSAFE(bytes, length, static_cast<UChar32>(character));
  out.append(reinterpret_cast<const char*>(bytes), static_cast<std::size_t>(length));
}

// The conversions are this file's own rather than ICU's u_strToUTF8WithSub and
// u_strFromUTF8WithSub, with the same results (tests/text/test_utf.cpp holds
// them to ICU's): sorvik-get then needs none of ICU's libraries at run time.
Utf16ToUtf8 convertUtf16ToUtf8(std::u16string_view text) {
  Utf16ToUtf8 result;
  result.text.reserve(text.size());
  for (std::size_t at = 0; at < text.size();) {
    char32_t character = text[at++];
    if (character < 0x80) {
      result.text.push_back(static_cast<char>(character));
      continue;
    }
    // `at` is already past the lead here, so D83D followed by DE00 becomes U+1F600 and the trail
    // is skipped. A lead before anything else is replaced alone, and the next unit is read afresh.
    if (U16_IS_LEAD(character) && at < text.size() && U16_IS_TRAIL(text[at])) {
      character = static_cast<char32_t>(U16_GET_SUPPLEMENTARY(character, text[at]));
      ++at;
    } else if (U16_IS_SURROGATE(character)) {
      character = 0xFFFD;
      ++result.substitutions;
    }
    appendUtf8(result.text, character);
  }
  return result;
}

std::string utf16ToUtf8(std::u16string_view text) { return convertUtf16ToUtf8(text).text; }

std::u16string utf8ToUtf16(std::string_view text) {
  std::u16string out;
  out.reserve(text.size());  // a byte gives at most one UTF-16 unit
  for (std::size_t at = 0; at < text.size();) {
    const auto byte = static_cast<std::uint8_t>(text[at]);
    if (byte < 0x80) {
      out.push_back(byte);
      ++at;
      continue;
    }
    const Utf8Character read = readUtf8(text, at);
    // Only four-byte sequences get here, giving two units; U+FFFD from an ill-formed part fits in
    // one.
    if (read.character > 0xFFFF) {
      out.push_back(static_cast<char16_t>(U16_LEAD(read.character)));
      out.push_back(static_cast<char16_t>(U16_TRAIL(read.character)));
    } else {
      out.push_back(static_cast<char16_t>(read.character));
    }
    at += read.length;
  }
  return out;
}

std::string wellFormedUtf8(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  for (std::size_t at = 0; at < text.size();) {
    const Utf8Character read = readUtf8(text, at);
    if (read.wellFormed)
      out.append(text.substr(at, read.length));
    else
      appendUtf8(out, 0xFFFD);
    at += read.length;
  }
  return out;
}

}  // namespace sorvik
