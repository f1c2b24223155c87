#include "cli/address_list.h"

#include <curl/curl.h>

#include <memory>
#include <unordered_map>

#include "text/ascii_case.h"

namespace sorvik::cli {
namespace {

using UrlHandle = std::unique_ptr<CURLU, decltype(&curl_url_cleanup)>;

}  // namespace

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
    addresses.push_back(line.substr(first, last - first + 1));
  }
  return addresses;
}

std::string pageKey(std::string_view address) {
  const std::string text(address);
  // A NUL inside would cut libcurl's C string short: such an address is its own.
  if (text.find('\0') != std::string::npos) return text;
  UrlHandle url(curl_url(), &curl_url_cleanup);
  if (!url || curl_url_set(url.get(), CURLUPART_URL, text.c_str(), 0) != CURLUE_OK) return text;
  char* host = nullptr;
  if (curl_url_get(url.get(), CURLUPART_HOST, &host, 0) != CURLUE_OK || host == nullptr) return text;
  const std::string lowered = asciiLowered(host);
  curl_free(host);
  if (curl_url_set(url.get(), CURLUPART_HOST, lowered.c_str(), 0) != CURLUE_OK ||
      curl_url_set(url.get(), CURLUPART_FRAGMENT, nullptr, 0) != CURLUE_OK)
    return text;
  char* whole = nullptr;
  if (curl_url_get(url.get(), CURLUPART_URL, &whole, CURLU_NO_DEFAULT_PORT) != CURLUE_OK || whole == nullptr)
    return text;
  std::string key(whole);
  curl_free(whole);
  return key;
}

ListedPages listedOnce(const std::vector<std::string>& addresses) {
  struct Seen {
    std::size_t page;  // in listed.pages
    long repeat = -1;  // in listed.repeated, -1 before the first repeat
  };
  ListedPages listed;
  std::unordered_map<std::string, Seen> seen;
  for (const std::string& address : addresses) {
    const auto [at, first] = seen.try_emplace(pageKey(address), Seen{listed.pages.size()});
    if (first) {
      listed.pages.push_back(address);
      continue;
    }
    Seen& page = at->second;
    if (page.repeat < 0) {
      page.repeat = static_cast<long>(listed.repeated.size());
      listed.repeated.push_back({listed.pages[page.page], 1});
    }
    ++listed.repeated[static_cast<std::size_t>(page.repeat)].times;
  }
  return listed;
}

}  // namespace sorvik::cli
