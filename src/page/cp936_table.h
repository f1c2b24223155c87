// The pairs of code page 936 as one table, for the decoder's inner loop.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>

namespace sorvik {

// One character per pair whose first byte is 0x80 or more, at index
// (first - 0x80) * 256 + second. A pair that the code page does not define as
// one character holds U+FFFD.
using Cp936PairTable = std::array<char16_t, 128 * 256>;

constexpr std::size_t cp936PairIndex(std::uint8_t first, std::uint8_t second) {
  return static_cast<std::size_t>(first - 0x80) << 8 | second;
}

// The table, built from ICU's "windows-936-2000" converter on the first call
// (from any thread; later calls wait for it and then only read).
const Cp936PairTable& cp936PairTable();

}  // namespace sorvik
