/*
 * Copies the failure's text and any detail into one owned string, which outlives the `detail`
 * view.
 */
#include "cli/fetch_reason.h"

#include "page/fetch_failure_text.h"

namespace sorvik::cli {

std::string failureReason(FetchFailure failure, std::string_view detail) {
  std::string text(fetchFailureText(failure));
  if (!detail.empty()) text += "（" + std::string(detail) + "）";
  return text;
}

}  // namespace sorvik::cli
