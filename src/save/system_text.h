// A system error in words for the programs' messages: the Chinese reason
// first, the system's own text only as the detail in brackets.
#pragma once

#include <string>

namespace sorvik {

// "没有权限（Permission denied）" for EACCES.
std::string systemErrorText(int error);

}  // namespace sorvik
