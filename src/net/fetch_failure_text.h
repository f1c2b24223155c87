// What a failed fetch means, in words, for every front end.
#pragma once

#include <string>
#include <string_view>

#include "net/view_source.h"

namespace sorvik {

// The reason in plain Chinese (UTF-8), as it follows "解析失败：" in the
// window's status line; empty for FetchFailure::None.
std::string_view fetchFailureText(FetchFailure failure);

// The enumerator's name, for logs ("ConnectFailed").
std::string_view fetchFailureName(FetchFailure failure);

// Whether the last response's status (PageFetch::status) is an answer other
// than success: a page without a media address, or an empty one, is then
// reported by its status rather than as a play page without one.
bool isErrorAnswer(long status);

// "服务器回答 HTTP 404", for an error answer's status.
std::string errorAnswerText(long status);

}  // namespace sorvik
