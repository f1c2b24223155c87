// Bit strings: the digits 0 and 1, most significant first, no leading zeros.
// The three-byte decoding of a UTF-8 group is defined on these strings.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace sorvik {

// The bit string of `number`; empty for 0 and for every negative number.
// 0xE4 gives "11100100", 0x41 gives "1000001".
std::string Dec_to_Bin(std::int32_t number);

// The number that `bits` spells; the empty string gives 0. Only the digits
// '0' and '1' are expected; at most sixteen of them reach it from the decoder.
std::int32_t Bin_to_Dec(std::string_view bits);

}  // namespace sorvik
