/*
 * Reads a stream of address lines into trimmed strings, and reduces such a list to one entry per
 * page. readAddressList filters but keeps duplicates; listedOnce then compares by pageKey, so two
 * different spellings with the same key count as one page, under the first spelling.
 */
#include "cli/address_list.h"

#include <unordered_map>

#include "text/url_parts.h"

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
    // npos marks a blank line and must be tested first, since it is no valid index for
    // line[first].
    if (first == std::string::npos || line[first] == '#') continue;
    const auto last = line.find_last_not_of(kBlanks);
    addresses.push_back(line.substr(first, last - first + 1));
  }
  return addresses;
}

ListedPages listedOnce(const std::vector<std::string>& addresses) {
  struct Seen {
    std::size_t page;  // in listed.pages
    long repeat = -1;  // in listed.repeated, -1 before the first repeat
  };
  ListedPages listed;
  std::unordered_map<std::string, Seen> seen;
  for (const std::string& address : addresses) {
    // For a known key try_emplace leaves the stored Seen alone; for a new one the index is the
    // slot push_back fills next.
    const auto [at, first] = seen.try_emplace(pageKey(address), Seen{listed.pages.size()});
    if (first) {
      listed.pages.push_back(address);
      continue;
    }
    Seen& page = at->second;
    if (page.repeat < 0) {
      page.repeat = static_cast<long>(listed.repeated.size());
      // Starts at 1 for the first listing, and the increment below adds the current one.
      listed.repeated.push_back({listed.pages[page.page], 1});
    }
    ++listed.repeated[static_cast<std::size_t>(page.repeat)].times;
  }
  return listed;
}

}  // namespace sorvik::cli
