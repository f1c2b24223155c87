// The parts of an address that the command line tool decides on, read with
// libcurl's own URL parser so that they are what libcurl will request.
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace sorvik {

struct UrlParts {
  std::string scheme;  // lower case
  std::string host;    // lower case
  std::string path;    // "/" at least
};

// std::nullopt for an address that is not absolute (no scheme or no host) or
// that libcurl cannot parse.
std::optional<UrlParts> urlParts(std::string_view url);

// The last segment of the address's path, as sent (percent-encoded); empty
// when the path ends with '/'.
std::string lastPathSegment(std::string_view url);

// `text` with every "%XY" (two hex digits) turned into the byte XY; a '%'
// without two hex digits after it stays as it is.
std::string percentDecoded(std::string_view text);

}  // namespace sorvik
