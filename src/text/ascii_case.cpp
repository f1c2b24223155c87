/*
 * Maps A to Z by one fixed offset, byte by byte, so a lowered copy keeps its length and offsets.
 */
#include "text/ascii_case.h"

#include <algorithm>

namespace sorvik {

char asciiLowered(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c + ('a' - 'A')) : c; }

std::string asciiLowered(std::string_view text) {
  std::string result(text);
  std::transform(result.begin(), result.end(), result.begin(), [](char c) { return asciiLowered(c); });
  return result;
}

}  // namespace sorvik
