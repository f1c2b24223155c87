// What the window says about a parse that found no media address.
#pragma once

#include <QString>

#include "page/view_source.h"

namespace sorvik {

// The reason a fetch gave no page source, in plain Chinese, as it follows
// "解析失败：" in the status line.
QString fetchFailureText(FetchFailure failure);

// The enumerator's name, for logs ("ConnectFailed").
QString fetchFailureName(FetchFailure failure);

}  // namespace sorvik
