// The parts of an address that the command line tool decides on, read with
// libcurl's own URL parser so that they are what libcurl will request.
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace sorvik::cli {

struct UrlParts {
  std::string scheme;  // lower case
  std::string host;    // lower case
  std::string path;    // "/" at least
};

// std::nullopt for an address that is not absolute (no scheme or no host) or
// that libcurl cannot parse.
std::optional<UrlParts> urlParts(std::string_view url);

// True for an absolute http or https address (scheme in any case) with a
// host: the only media addresses that are downloaded. The address comes out
// of a web page, so anything else (relative, javascript:, data:, file:, with
// blanks or control characters) is refused.
bool isDownloadableAddress(std::string_view url);

// The last segment of the address's path, percent-decoding left to the
// caller; empty when the path ends with '/'.
std::string lastPathSegment(std::string_view url);

}  // namespace sorvik::cli
