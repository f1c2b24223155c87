// The pairs of code page 936 as one table, for the decoder's inner loop.
#pragma once

#include <array>
#include <bit>
#include <cstddef>
#include <cstdint>
#include <cstring>

namespace sorvik {

// One character per two bytes, at the index that the two read as a
// little-endian 16-bit number give: second * 256 + first, so that the decoder
// indexes it with one 16-bit load. Where the first byte is 0x80 or more, a
// pair that the code page does not define as one character holds U+FFFD;
// where it is below 0x80 (no pair; the decoder only reads such entries past
// the end of a run and overwrites what it writes) U+FFFD too.
using Cp936PairTable = std::array<char16_t, 256 * 256>;

constexpr std::size_t cp936PairIndex(std::uint8_t first, std::uint8_t second) {
  return static_cast<std::size_t>(second) << 8 | first;
}

// The index of the pair at `bytes`: one 16-bit load where the machine is
// little-endian.
inline std::size_t cp936PairIndexAt(const std::uint8_t* bytes) {
  if constexpr (std::endian::native == std::endian::little) {
    std::uint16_t pair;
    std::memcpy(&pair, bytes, sizeof pair);
    return pair;
  } else {
    return cp936PairIndex(bytes[0], bytes[1]);
  }
}

// The table, made from ICU's "windows-936-2000" converter when the program is
// built: a constant, read from any thread.
const Cp936PairTable& cp936PairTable();

}  // namespace sorvik
