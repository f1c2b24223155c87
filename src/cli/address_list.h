// The list of play page addresses that -a reads.
#pragma once

#include <istream>
#include <string>
#include <vector>

namespace sorvik::cli {

// One address per line, blanks around it dropped (a CR of a Windows line end
// too); empty lines and lines whose first non-blank character is '#' are
// skipped. A UTF-8 byte-order mark before the first line is skipped too.
std::vector<std::string> readAddressList(std::istream& in);

}  // namespace sorvik::cli
