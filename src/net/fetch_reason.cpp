/*
 * Appends an optional detail to the failure's fixed wording.
 */
#include "net/fetch_reason.h"

#include "net/fetch_failure_text.h"

namespace sorvik {

std::string failureReason(FetchFailure failure, std::string_view detail) {
  std::string text(fetchFailureText(failure));
  // For None, whose wording is empty, only the bracketed detail remains.
  if (!detail.empty()) text += "（" + std::string(detail) + "）";
  return text;
}

}  // namespace sorvik
