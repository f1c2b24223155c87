#include "text/utf.h"

#include <unicode/ustring.h>
#include <unicode/utf16.h>
#include <unicode/utf8.h>

#include <algorithm>
#include <cstdint>
#include <limits>
#include <new>

namespace sorvik {
namespace {

// ICU counts lengths in int32_t: longer texts are converted a piece at a
// time, each piece ending on a character boundary.
constexpr std::size_t kPieceUnits = std::numeric_limits<std::int32_t>::max() / 4;

// The end of the piece of `text` that starts at `at`: not inside a
// surrogate pair.
std::size_t pieceEnd(std::u16string_view text, std::size_t at) {
  std::size_t end = std::min(text.size(), at + kPieceUnits);
  if (end < text.size() && U16_IS_LEAD(text[end - 1])) --end;
  return end;
}

// Not inside a character's sequence: a follow byte never starts one, and a
// sequence has at most three.
std::size_t pieceEnd(std::string_view text, std::size_t at) {
  std::size_t end = std::min(text.size(), at + kPieceUnits);
  for (int back = 0; back < 3 && end < text.size() && U8_IS_TRAIL(static_cast<std::uint8_t>(text[end]));
       ++back)
    --end;
  return end;
}

void throwOnFailure(UErrorCode status) {
  if (status == U_MEMORY_ALLOCATION_ERROR) throw std::bad_alloc();
}

}  // namespace

Utf8Character readUtf8(std::string_view text, std::size_t at) {
  // No sequence is longer than four bytes.
  const auto* bytes = reinterpret_cast<const std::uint8_t*>(text.data() + at);
  const auto length = static_cast<std::int32_t>(std::min<std::size_t>(text.size() - at, 4));
  std::int32_t read = 0;
  UChar32 character = 0;
  U8_NEXT(bytes, read, length, character);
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
  U8_APPEND_UNSAFE(bytes, length, static_cast<UChar32>(character));
  out.append(reinterpret_cast<const char*>(bytes), static_cast<std::size_t>(length));
}

Utf16ToUtf8 convertUtf16ToUtf8(std::u16string_view text) {
  Utf16ToUtf8 result;
  // A UTF-16 unit gives at most three bytes.
  result.text.resize(text.size() * 3);
  std::size_t written = 0;
  for (std::size_t at = 0; at < text.size();) {
    const std::size_t end = pieceEnd(text, at);
    std::int32_t length = 0;
    std::int32_t substitutions = 0;
    UErrorCode status = U_ZERO_ERROR;
    u_strToUTF8WithSub(result.text.data() + written, static_cast<std::int32_t>(result.text.size() - written),
                       &length, text.data() + at, static_cast<std::int32_t>(end - at), 0xFFFD, &substitutions,
                       &status);
    throwOnFailure(status);
    written += static_cast<std::size_t>(length);
    result.substitutions += static_cast<std::size_t>(substitutions);
    at = end;
  }
  result.text.resize(written);
  return result;
}

std::string utf16ToUtf8(std::u16string_view text) { return convertUtf16ToUtf8(text).text; }

std::u16string utf8ToUtf16(std::string_view text) {
  // A byte gives at most one UTF-16 unit.
  std::u16string out(text.size(), u'\0');
  std::size_t written = 0;
  for (std::size_t at = 0; at < text.size();) {
    const std::size_t end = pieceEnd(text, at);
    std::int32_t length = 0;
    UErrorCode status = U_ZERO_ERROR;
    u_strFromUTF8WithSub(out.data() + written, static_cast<std::int32_t>(out.size() - written), &length,
                         text.data() + at, static_cast<std::int32_t>(end - at), 0xFFFD, nullptr, &status);
    throwOnFailure(status);
    written += static_cast<std::size_t>(length);
    at = end;
  }
  out.resize(written);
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
