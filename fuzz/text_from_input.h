// How a text fuzz target turns libFuzzer's bytes into page text. The first
// byte picks the way. Even: every two bytes are one 16-bit character (low
// byte first). Odd: every byte picks a piece of the target's small alphabet,
// so that its tags, references and keys meet far more often than chance
// would have them; that text is cut after `maxPiecesText` characters, so
// that a target's own slow reference stays fast.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>

namespace sorvik::fuzz {

inline std::u16string textFromInput(const std::uint8_t* data, std::size_t size,
                                    std::span<const std::u16string_view> pieces,
                                    std::size_t maxPiecesText = 8192) {
  std::u16string text;
  if (size == 0) return text;
  if (data[0] % 2 == 0) {
    for (std::size_t i = 1; i + 1 < size; i += 2) text += static_cast<char16_t>(data[i] | data[i + 1] << 8);
  } else {
    for (std::size_t i = 1; i < size && text.size() < maxPiecesText; ++i)
      text += pieces[data[i] % pieces.size()];
  }
  return text;
}

}  // namespace sorvik::fuzz
