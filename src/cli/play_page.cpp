/*
 * Translates what parsePlayPage fetched and scanned into the command line's own outcome, with
 * UTF-8 text and, for a page without a usable media address, a Chinese reason.
 */
#include "cli/play_page.h"

#include "extract/linked_songs.h"
#include "extract/play_page.h"
#include "net/fetch_failure_text.h"
#include "net/fetch_reason.h"
#include "save/save_name.h"
#include "text/utf.h"

namespace sorvik::cli {

PlayPage readPlayPage(const std::string& url, const std::u16string& charset, const FetchOptions& options,
                      FetchCancel* cancel) {
  const sorvik::PlayPage parsed = parsePlayPage(url, charset, options, cancel);
  // Starts out as FetchFailed, so the cases below that keep that outcome set only a reason.
  PlayPage page;
  using Parsed = sorvik::PlayPage::Outcome;
  switch (parsed.outcome) {
    case Parsed::Cancelled:
    case Parsed::FetchFailed:
      // A body that does not decode arrives here too, told apart only by its failure code.
      if (parsed.failure == FetchFailure::NotDecodable) {
        page.outcome = PlayPage::Outcome::DecodeFailed;
        page.reason = "网页无法按 " + utf16ToUtf8(parsed.charset) + " 解码（最后一个字符不完整）";
      } else {
        page.reason = "无法获取网页：" + failureReason(parsed.failure, parsed.detail);
      }
      break;
    case Parsed::ErrorAnswer:
      page.reason = "无法获取网页：" + errorAnswerText(parsed.status);
      break;
    case Parsed::NoMedia:
      page.reason = mediaAddressFaultText(parsed.mediaFault);
      // Tried before the page counts as NoMedia: a list keeps the fault text as its reason,
      // without the linked-songs note.
      if ((page.list = listPageOf(parsed, url))) {
        page.outcome = PlayPage::Outcome::List;
        break;
      }
      page.outcome = PlayPage::Outcome::NoMedia;
      page.reason += linkedSongsNote(linkedSongCount(parsed, url));
      break;
    case Parsed::UnsafeMedia:
      page.outcome = PlayPage::Outcome::UnsafeMedia;
      // Set before the reason, which quotes it.
      page.mediaUrl = utf16ToUtf8(*parsed.scanned);
      page.reason = std::string(mediaAddressFaultText(parsed.mediaFault)) + "，不下载：" + page.mediaUrl;
      break;
    case Parsed::Found: {
      page.outcome = PlayPage::Outcome::Found;
      page.mediaUrl = parsed.mediaUrl;
      std::optional<std::string> title;
      if (parsed.title) title = utf16ToUtf8(*parsed.title);
      // Takes the optional itself, so a missing title stays distinct from an empty one; in
      // page.title both become "".
      page.fileName = saveName(title, page.mediaUrl);
      page.title = title.value_or(std::string());
      break;
    }
  }
  return page;
}

}  // namespace sorvik::cli
