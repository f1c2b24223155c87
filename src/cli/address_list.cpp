/*
 * Turns a stream into addresses in the order of its lines, keeping duplicates and not checking
 * that a line really is an address.
 */
#include "cli/address_list.h"

#include <string_view>

namespace sorvik::cli {

std::vector<std::string> readAddressList(std::istream& in) {
  constexpr std::string_view kBlanks = " \t\r\f\v";
  constexpr std::string_view kByteOrderMark = "\xEF\xBB\xBF";
  std::vector<std::string> addresses;
  std::string line;
  for (bool firstLine = true; std::getline(in, line); firstLine = false) {
    // A byte-order mark, as some Windows editors write at the start of UTF-8.
    if (firstLine && line.starts_with(kByteOrderMark)) line.erase(0, kByteOrderMark.size());
    const auto first = line.find_first_not_of(kBlanks);
    if (first == std::string::npos || line[first] == '#') continue;
    const auto last = line.find_last_not_of(kBlanks);
    // `last` is always found here, since `first` was: "  ab \r" gives 2 and 3, so two characters
    // are kept.
    addresses.push_back(line.substr(first, last - first + 1));
  }
  return addresses;
}

}  // namespace sorvik::cli
