// UTF-8 and UTF-16 conversions, as ICU makes them, under one policy for ill-formed
// input: every input gives a result, each ill-formed part becoming one U+FFFD
// (a lone surrogate; in UTF-8 each longest well-formed beginning of a
// sequence, as Unicode recommends and browsers count it: "\xE6\xB5x" is one
// U+FFFD and an "x"). A caller that must refuse ill-formed input asks how
// many were replaced.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace sorvik {

// The character that starts at `text[at]`, which must exist, and the bytes it
// takes. An ill-formed sequence (a stray follow byte, a truncated, overlong or
// surrogate sequence, or one above U+10FFFF) gives U+FFFD for each of its
// longest well-formed beginnings.
struct Utf8Character {
  char32_t character;
  std::size_t length;
  bool wellFormed;
};
Utf8Character readUtf8(std::string_view text, std::size_t at);

// Whether `text` is well-formed UTF-8 throughout.
bool isValidUtf8(std::string_view text);

// Appends `character` (at most U+10FFFF, not a surrogate) in UTF-8.
void appendUtf8(std::string& out, char32_t character);

// A lone surrogate becomes U+FFFD; `substitutions` counts them.
struct Utf16ToUtf8 {
  std::string text;
  std::size_t substitutions = 0;
};
Utf16ToUtf8 convertUtf16ToUtf8(std::u16string_view text);
std::string utf16ToUtf8(std::u16string_view text);

// Each ill-formed part becomes U+FFFD as readUtf8 counts it.
std::u16string utf8ToUtf16(std::string_view text);

// `text` itself when it is well-formed, else with each ill-formed part
// replaced by U+FFFD: what the round trip through UTF-16 gives, without it.
std::string wellFormedUtf8(std::string_view text);

}  // namespace sorvik
