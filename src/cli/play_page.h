// One play page read for its media address by the parse both front ends
// share (parsePlayPage), in sorvik-get's words.
#pragma once

#include <optional>
#include <string>

#include "extract/list_page.h"
#include "net/view_source.h"

namespace sorvik::cli {

struct PlayPage {
  enum class Outcome {
    Found,         // mediaUrl is the address to download (checkMediaAddress)
    FetchFailed,   // the page could not be fetched
    DecodeFailed,  // its body does not decode under the charset name
    NoMedia,       // no media address in it
    UnsafeMedia,   // a media address that is not downloaded (mediaUrl holds it)
    List,          // a list page (listPageOf), without a media address: `list` holds its songs
  };
  Outcome outcome = Outcome::FetchFailed;
  std::string mediaUrl;  // UTF-8
  std::string fileName;  // what the media is saved as, when Found
  std::string title;     // the page's title (UTF-8), "" when it has none
  std::string reason;    // why not, in Chinese, when not Found
  std::optional<ListPage> list;
};

// Fetches and scans `url` (UTF-8, as typed); `cancel`, when given, ends the
// read from another thread in any phase, as a failed fetch. Thread-safe.
PlayPage readPlayPage(const std::string& url, const std::u16string& charset, const FetchOptions& options,
                      FetchCancel* cancel = nullptr);

}  // namespace sorvik::cli
