#include "cli/play_page.h"

#include "net/fetch_reason.h"
#include "save/save_name.h"
#include "extract/media_address.h"
#include "extract/page_title.h"
#include "extract/scan.h"
#include "text/utf.h"
#include "net/fetch_failure_text.h"
#include "net/view_source.h"

namespace sorvik::cli {

PlayPage readPlayPage(const std::string& url, const std::u16string& charset, const FetchOptions& options) {
  PlayPage page;
  // The page is scanned as it arrives.
  WorksUrlScan scan;
  const PageFetch fetch = fetchPageSource(url, charset, options, nullptr,
                                          [&scan](std::u16string_view soFar) { scan.update(soFar); });
  if (fetch.failure == FetchFailure::NotDecodable) {
    page.outcome = PlayPage::Outcome::DecodeFailed;
    page.reason = "网页无法按 " + utf16ToUtf8(fetch.charset) + " 解码（最后一个字符不完整）";
    return page;
  }
  // An error answer without a media address is reported by its status: it
  // is not a play page that lacks one.
  const std::string errorAnswer = isErrorAnswer(fetch.status) ? errorAnswerText(fetch.status) : std::string();
  if (fetch.failure == FetchFailure::EmptyBody && !errorAnswer.empty()) {
    page.reason = "无法获取网页：" + errorAnswer;
    return page;
  }
  if (fetch.failure != FetchFailure::None) {
    page.reason = "无法获取网页：" + failureReason(fetch.failure, fetch.detail);
    return page;
  }
  const std::u16string* const source = &fetch.pageSource;
  // The page's text is UTF-16; what is taken from it turns UTF-8 here, once.
  const auto media16 = scan.finish(*source);
  const std::string media = media16 ? utf16ToUtf8(*media16) : std::string();
  const MediaAddress checked = checkMediaAddress(media);
  if (checked.fault == MediaAddressFault::Empty && !errorAnswer.empty()) {
    page.reason = "无法获取网页：" + errorAnswer;
    return page;
  }
  if (checked.fault == MediaAddressFault::Empty) {
    page.outcome = PlayPage::Outcome::NoMedia;
    page.reason = mediaAddressFaultText(checked.fault);
    return page;
  }
  if (checked.fault != MediaAddressFault::None) {
    page.outcome = PlayPage::Outcome::UnsafeMedia;
    page.mediaUrl = media;
    page.reason = std::string(mediaAddressFaultText(checked.fault)) + "，不下载：" + page.mediaUrl;
    return page;
  }
  page.mediaUrl = checked.url;
  page.outcome = PlayPage::Outcome::Found;
  std::optional<std::string> title;
  if (const auto title16 = pageTitle(*source)) title = utf16ToUtf8(*title16);
  page.fileName = saveName(title, page.mediaUrl);
  page.title = title.value_or(std::string());
  return page;
}

}  // namespace sorvik::cli
