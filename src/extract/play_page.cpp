/*
 * Turns one page fetch into a PlayPage verdict. Both parsePlayPage overloads go through parseAt,
 * which scans the text as it arrives, finishes the scan on the complete source and hands both
 * results to judgePlayPage. The verdict weighs the fetch failure first and the media address
 * second; the HTTP status only separates an error answer from a page without media.
 */
#include "extract/play_page.h"

#include <new>
#include <utility>

#include "extract/page_title.h"
#include "extract/scan.h"
#include "net/fetch_failure_text.h"
#include "text/utf.h"

namespace sorvik {

PlayPage judgePlayPage(PageFetch fetch, std::optional<std::u16string> scanned) {
  PlayPage page;
  page.failure = fetch.failure;
  page.detail = std::move(fetch.detail);
  page.status = fetch.status;
  page.bodyBytes = fetch.bodyBytes;
  page.charset = std::move(fetch.charset);
  page.finalAddress = std::move(fetch.finalAddress);
  const bool errorAnswer = isErrorAnswer(fetch.status);
  if (fetch.failure == FetchFailure::Cancelled) {
    page.outcome = PlayPage::Outcome::Cancelled;
    return page;
  }
  if (fetch.failure != FetchFailure::None) {
    // A 404 with an empty body is an ErrorAnswer, but a 404 whose transfer broke off stays
    // FetchFailed.
    page.outcome = fetch.failure == FetchFailure::EmptyBody && errorAnswer ? PlayPage::Outcome::ErrorAnswer
                                                                           : PlayPage::Outcome::FetchFailed;
    return page;
  }
  page.pageSource = std::move(fetch.pageSource);
  page.scanned = std::move(scanned);
  // Without a hit mediaFault keeps its default, Empty, and so takes the NoMedia branch below.
  if (page.scanned) {
    const MediaAddress checked = checkMediaAddress(utf16ToUtf8(*page.scanned));
    page.mediaFault = checked.fault;
    page.mediaUrl = checked.url;
    page.title = pageTitle(page.pageSource);
  }
  if (page.mediaFault == MediaAddressFault::Empty) {
    // The status counts only here: a 404 page that does carry a usable media address is still
    // Found.
    page.outcome = errorAnswer ? PlayPage::Outcome::ErrorAnswer : PlayPage::Outcome::NoMedia;
  } else if (page.mediaFault != MediaAddressFault::None) {
    page.outcome = PlayPage::Outcome::UnsafeMedia;
  } else {
    page.outcome = PlayPage::Outcome::Found;
  }
  return page;
}

namespace {

// The fetch of either form of the address, scanned as it arrives, judged.
template <typename Address>
PlayPage parseAt(Address address, std::u16string_view charset, const FetchOptions& options,
                 FetchCancel* cancel) {
  try {
    WorksUrlScan scan;
    PageFetch fetch = fetchPageSource(address, charset, options, cancel,
                                      [&scan](std::u16string_view soFar) { scan.update(soFar); });
    // Must run before fetch is moved from, since finish reads its pageSource.
    std::optional<std::u16string> scanned =
        fetch.failure == FetchFailure::None ? scan.finish(fetch.pageSource) : std::nullopt;
    return judgePlayPage(std::move(fetch), std::move(scanned));
  } catch (const std::bad_alloc&) {
    // The outcome is already FetchFailed by default; status and body size of the lost fetch stay
    // 0.
    PlayPage page;
    page.failure = FetchFailure::OutOfMemory;
    return page;
  }
}

}  // namespace

PlayPage parsePlayPage(std::string_view address, std::u16string_view charset, const FetchOptions& options,
                       FetchCancel* cancel) {
  return parseAt(address, charset, options, cancel);
}

PlayPage parsePlayPage(std::u16string_view address, std::u16string_view charset, const FetchOptions& options,
                       FetchCancel* cancel) {
  return parseAt(address, charset, options, cancel);
}

}  // namespace sorvik
