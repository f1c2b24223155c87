// The list of play page addresses that -a reads, and the run's pages with
// each page once.
#pragma once

#include <istream>
#include <string>
#include <string_view>
#include <vector>

namespace sorvik::cli {

// One address per line, blanks around it dropped (a CR of a Windows line end
// too); empty lines and lines whose first non-blank character is '#' are
// skipped. A UTF-8 byte-order mark before the first line is skipped too.
std::vector<std::string> readAddressList(std::istream& in);

struct ListedPages {
  struct Repeat {
    std::string address;  // as it was first listed
    int times = 0;        // how often it was listed, 2 or more
  };
  std::vector<std::string> pages;  // each page once, in the order first listed
  std::vector<Repeat> repeated;    // the pages listed more than once, in that order too
};

// The run's addresses with every page (by pageKey, text/url_parts.h) kept at its first place.
ListedPages listedOnce(const std::vector<std::string>& addresses);

}  // namespace sorvik::cli
