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

// What tells one page from another: the address as libcurl requests it,
// scheme and host in lower case, a port that is the scheme's default left
// out, "." and ".." segments resolved, an empty path as "/" and the fragment
// (never sent) dropped. An address that libcurl cannot read stands for
// itself, byte for byte.
std::string pageKey(std::string_view address);

// `reference` (an href as a page holds it: absolute, or relative to
// `base`) made absolute against `base` by libcurl's rules, as pageKey writes
// it; blanks at its ends and tabs and line ends in it are dropped, as a
// browser drops them, and blanks and bytes beyond ASCII are sent
// percent-encoded. std::nullopt when `base` or the result cannot be read,
// or it holds another control character.
std::optional<std::string> resolvedAddress(std::string_view base, std::string_view reference);

// `text` with every "%XY" (two hex digits) turned into the byte XY; a '%'
// without two hex digits after it stays as it is.
std::string percentDecoded(std::string_view text);

}  // namespace sorvik
