// The sample site's pages are written as UTF-8 and served as GBK.
#pragma once

#include <string>
#include <string_view>

namespace sorvik::sample {

// Converts UTF-8 text to GBK bytes (ICU's "GBK", code page 936). Throws
// std::runtime_error for malformed UTF-8 or a character that GBK lacks, so a
// typo in a page stops the site at start-up instead of serving '?'.
std::string utf8ToGbk(std::string_view utf8);

}  // namespace sorvik::sample
