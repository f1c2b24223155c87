/*
 * Converts between UTF-8 and UTF-16 one character at a time. readUtf8 is the one place that judges
 * UTF-8: isValidUtf8 stops at its first refusal, while utf8ToUtf16 writes the U+FFFD it returns
 * and goes on. Its length is at least 1, so both loops advance on malformed input too.
 */
#include "naming/utf.h"

namespace sorvik {

// Needs `at` below text.size(), as the first byte is read unchecked. E2 82 AC starts as 2, becomes
// 0x82 after the second byte and 0x20AC after the third.
Utf8Character readUtf8(std::string_view text, std::size_t at) {
  const auto byte = [&text](std::size_t k) { return static_cast<unsigned char>(text[k]); };
  const unsigned first = byte(at);
  if (first < 0x80) return {first, 1, true};
  // The second byte's range is narrower after some first bytes: that is what
  // rules out overlong forms, surrogates and values above U+10FFFF.
  int followers;
  char32_t character;
  unsigned low = 0x80;
  unsigned high = 0xBF;
  if (first >= 0xC2 && first <= 0xDF) {
    followers = 1;
    character = first & 0x1F;
  } else if (first >= 0xE0 && first <= 0xEF) {
    followers = 2;
    character = first & 0x0F;
    if (first == 0xE0) low = 0xA0;
    if (first == 0xED) high = 0x9F;
  } else if (first >= 0xF0 && first <= 0xF4) {
    followers = 3;
    character = first & 0x07;
    if (first == 0xF0) low = 0x90;
    if (first == 0xF4) high = 0x8F;
  } else {
    return {0xFFFD, 1, false};
  }
  std::size_t length = 1;
  for (; followers > 0; --followers, ++length) {
    // A sequence cut by the end counts as one malformed character covering the bytes left.
    if (at + length == text.size()) return {0xFFFD, length, false};
    const unsigned next = byte(at + length);
    if (next < low || next > high) return {0xFFFD, length, false};  // `next` starts afresh
    character = character << 6 | (next & 0x3F);
    low = 0x80;
    high = 0xBF;
  }
  return {character, length, true};
}

bool isValidUtf8(std::string_view text) {
  for (std::size_t at = 0; at < text.size();) {
    const Utf8Character read = readUtf8(text, at);
    if (!read.wellFormed) return false;
    at += read.length;
  }
  return true;
}

// Does not check `character`: a surrogate would become three bytes that readUtf8 refuses, so
// utf16ToUtf8 replaces lone ones first.
void appendUtf8(std::string& out, char32_t character) {
  const auto put = [&out](char32_t bits) { out.push_back(static_cast<char>(bits)); };
  if (character < 0x80) {
    put(character);
  } else if (character < 0x800) {
    put(0xC0 | character >> 6);
    put(0x80 | (character & 0x3F));
  } else if (character < 0x10000) {
    put(0xE0 | character >> 12);
    put(0x80 | (character >> 6 & 0x3F));
    put(0x80 | (character & 0x3F));
  } else {
    put(0xF0 | character >> 18);
    put(0x80 | (character >> 12 & 0x3F));
    put(0x80 | (character >> 6 & 0x3F));
    put(0x80 | (character & 0x3F));
  }
}

std::string utf16ToUtf8(std::u16string_view text) {
  std::string out;
  // Enough for any input: one unit takes at most three bytes, a surrogate pair four for its two
  // units.
  out.reserve(text.size() * 3);
  for (std::size_t at = 0; at < text.size(); ++at) {
    const char32_t unit = text[at];
    if (unit >= 0xD800 && unit <= 0xDBFF && at + 1 < text.size() && text[at + 1] >= 0xDC00 &&
        text[at + 1] <= 0xDFFF) {
      // D83D DE00 gives 0x10000 + 0xF400 + 0x200 = U+1F600.
      appendUtf8(out, 0x10000 + ((unit - 0xD800) << 10) + (text[at + 1] - 0xDC00));
      ++at;
    } else if (unit >= 0xD800 && unit <= 0xDFFF) {
      appendUtf8(out, 0xFFFD);
    } else {
      appendUtf8(out, unit);
    }
  }
  return out;
}

std::u16string utf8ToUtf16(std::string_view text) {
  std::u16string out;
  out.reserve(text.size());
  for (std::size_t at = 0; at < text.size();) {
    const Utf8Character read = readUtf8(text, at);
    // Above U+FFFF two units are needed: U+1F600 leaves 0xF600, split into D83D and DE00.
    if (read.character > 0xFFFF) {
      out.push_back(static_cast<char16_t>(0xD800 + ((read.character - 0x10000) >> 10)));
      out.push_back(static_cast<char16_t>(0xDC00 + ((read.character - 0x10000) & 0x3FF)));
    } else {
      out.push_back(static_cast<char16_t>(read.character));
    }
    at += read.length;
  }
  return out;
}

}  // namespace sorvik
