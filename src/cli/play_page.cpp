#include "cli/play_page.h"

#include "cli/fetch_reason.h"
#include "cli/save_name.h"
#include "cli/url_parts.h"
#include "extract/page_title.h"
#include "extract/scan.h"
#include "naming/utf.h"
#include "page/view_source.h"

namespace sorvik::cli {

PlayPage readPlayPage(const std::string& url, const std::u16string& charset, const FetchOptions& options) {
  PlayPage page;
  const PageFetch fetch = fetchPageSource(utf8ToUtf16(url), charset, options);
  if (fetch.failure == FetchFailure::NotDecodable) {
    page.outcome = PlayPage::Outcome::DecodeFailed;
    page.reason = "网页无法按 " + utf16ToUtf8(charset) + " 解码（最后一个字符不完整）";
    return page;
  }
  if (fetch.failure != FetchFailure::None) {
    page.reason = "无法获取网页：" + failureReason(fetch.failure, fetch.detail);
    return page;
  }
  const std::u16string* const source = &fetch.pageSource;
  const auto media = scanWorksUrl(*source);
  if (!media || media->empty()) {
    page.outcome = PlayPage::Outcome::NoMedia;
    page.reason = "网页中没有找到媒体地址";
    return page;
  }
  page.mediaUrl = utf16ToUtf8(*media);
  if (!isDownloadableAddress(page.mediaUrl)) {
    page.outcome = PlayPage::Outcome::UnsafeMedia;
    page.reason = "媒体地址不是 http 或 https 的绝对地址，不下载：" + page.mediaUrl;
    return page;
  }
  page.outcome = PlayPage::Outcome::Found;
  page.fileName = saveName(*source, page.mediaUrl);
  if (const auto title = pageTitle(*source)) page.title = utf16ToUtf8(*title);
  return page;
}

}  // namespace sorvik::cli
