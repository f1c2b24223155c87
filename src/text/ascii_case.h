// Lower case for the ASCII letters only: schemes, host names, header and
// attribute names compare that way, whatever the bytes around them are.
#pragma once

#include <string>
#include <string_view>

namespace sorvik {

char asciiLowered(char c);
std::string asciiLowered(std::string_view text);

}  // namespace sorvik
