// UTF-8 and UTF-16 conversions for the command line, which speaks UTF-8 while
// page source is UTF-16.
#pragma once

#include <string>
#include <string_view>

namespace sorvik::cli {

// A lone surrogate becomes U+FFFD.
std::string utf16ToUtf8(std::u16string_view text);
// Bytes that are not UTF-8 become U+FFFD.
std::u16string utf8ToUtf16(std::string_view text);

}  // namespace sorvik::cli
