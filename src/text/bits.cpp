/*
 * Converts by halving and by doubling: 6 leaves remainders 0, 1, 1, each put in front, giving
 * "110" and back.
 */
#include "text/bits.h"

namespace sorvik {

std::string Dec_to_Bin(std::int32_t number) {
  std::string bits;
  while (number > 0) {
    bits.insert(bits.begin(), static_cast<char>('0' + number % 2));
    number /= 2;
  }
  return bits;
}

std::int32_t Bin_to_Dec(std::string_view bits) {
  std::int32_t value = 0;
  for (char digit : bits) value = value * 2 + (digit - '0');
  return value;
}

}  // namespace sorvik
