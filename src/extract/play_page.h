// One play page read for its media address: the fetch, the scan of the page
// as it arrives, the rule for an error answer, the check of the media address
// and the page's title. The one parse of both front ends; each puts the
// verdict into its own words.
#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

#include "extract/media_address.h"
#include "net/view_source.h"

namespace sorvik {

class FetchCancel;

struct PlayPage {
  enum class Outcome {
    Found,        // mediaUrl is the address to download
    Cancelled,    // by the FetchCancel, in any phase
    FetchFailed,  // no page source: `failure` says why
    // The server answered with an error status (`status`) and either an
    // empty body or a page without a media address: it is not a play page
    // that lacks one.
    ErrorAnswer,
    NoMedia,      // a page without a media address
    UnsafeMedia,  // a media address that is not downloaded: `mediaFault` says why
  };
  Outcome outcome = Outcome::FetchFailed;

  // What the fetch reported (PageFetch).
  FetchFailure failure = FetchFailure::None;
  std::string detail;  // libcurl's own words for a failure (English), for logs
  long status = 0;     // the last response's HTTP status; 0 when none arrived
  std::size_t bodyBytes = 0;
  std::u16string charset;     // the charset name the body was decoded under
  std::u16string pageSource;  // the decoded page; empty when the fetch failed
  std::string finalAddress;   // where the page came from after redirects (PageFetch)

  // The media address as the scan cut it, when it hit (UnsafeMedia, Found,
  // and also ErrorAnswer and NoMedia when what it cut was empty).
  std::optional<std::u16string> scanned;
  MediaAddressFault mediaFault = MediaAddressFault::Empty;
  std::string mediaUrl;  // when Found: the address to request (checkMediaAddress), UTF-8
  // The page's title (pageTitle) when the scan hit; std::nullopt without one.
  std::optional<std::u16string> title;
};

// The verdict on one finished fetch and what the scan cut out of its page
// source (`scanned`, std::nullopt when it found nothing). Pure.
PlayPage judgePlayPage(PageFetch fetch, std::optional<std::u16string> scanned);

// Fetches `address` (UTF-8, as given) with `options`, decodes it under
// `charset` and scans it as it arrives, then judges it (judgePlayPage).
// `cancel`, when given, ends it from another thread in any phase as
// Cancelled. A page too large for the memory left ends as FetchFailed with
// FetchFailure::OutOfMemory. Waits for the network: never on a GUI thread.
// Thread-safe.
PlayPage parsePlayPage(std::string_view address, std::u16string_view charset, const FetchOptions& options,
                       FetchCancel* cancel = nullptr);
// The same for an address in UTF-16, as a window holds it (fetchPageSource's
// UTF-16 form: a lone surrogate refuses it).
PlayPage parsePlayPage(std::u16string_view address, std::u16string_view charset, const FetchOptions& options,
                       FetchCancel* cancel = nullptr);

}  // namespace sorvik
