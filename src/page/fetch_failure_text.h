// What a failed fetch means, in words, for every front end.
#pragma once

#include <string_view>

#include "page/view_source.h"

namespace sorvik {

// The reason in plain Chinese (UTF-8), as it follows "解析失败：" in the
// window's status line; empty for FetchFailure::None.
std::string_view fetchFailureText(FetchFailure failure);

// The enumerator's name, for logs ("ConnectFailed").
std::string_view fetchFailureName(FetchFailure failure);

}  // namespace sorvik
