// A failed transfer's reason in Chinese, for the messages of sorvik-get.
#pragma once

#include <string>
#include <string_view>

#include "net/view_source.h"

namespace sorvik {

// The reason in words, as the window gives it, followed by libcurl's own
// text (`detail`, English) in brackets when there is one.
std::string failureReason(FetchFailure failure, std::string_view detail);

}  // namespace sorvik
