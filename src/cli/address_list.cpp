#include "cli/address_list.h"

#include <string_view>

namespace sorvik::cli {

std::vector<std::string> readAddressList(std::istream& in) {
  constexpr std::string_view kBlanks = " \t\r\f\v";
  std::vector<std::string> addresses;
  std::string line;
  while (std::getline(in, line)) {
    const auto first = line.find_first_not_of(kBlanks);
    if (first == std::string::npos || line[first] == '#') continue;
    const auto last = line.find_last_not_of(kBlanks);
    addresses.push_back(line.substr(first, last - first + 1));
  }
  return addresses;
}

}  // namespace sorvik::cli
