// The program's bounds on its transfers, stated once: the page fetch
// (FetchOptions), the libcurl options of every transfer (TransferBounds) and
// sorvik-get's media downloads (DownloadSettings) take their defaults from
// here, and so do the window's downloads (browser/media_download.h). No
// libcurl and no Qt, so that any front end may include it.
#pragma once

#include <chrono>
#include <cstddef>
#include <cstdint>

namespace sorvik::bounds {

// Redirects followed at most, for a page and for a media file.
inline constexpr long kMaxRedirects = 10;
// A connection must be open within this.
inline constexpr std::chrono::milliseconds kConnect{15'000};

// A page fetch, or a download of the window's, that receives nothing for
// this long is given up.
inline constexpr std::chrono::seconds kSilence{30};

// A page fetch is abandoned when fewer than kPageLowSpeedBytesPerSecond
// arrive per second for kPageLowSpeedTime (libcurl's low-speed check), and
// as a whole after kPageTotal; its body may hold kPageMaxBytes after content
// decoding.
inline constexpr long kPageLowSpeedBytesPerSecond = 1;
inline constexpr std::chrono::seconds kPageLowSpeedTime = kSilence;
inline constexpr std::chrono::milliseconds kPageTotal{120'000};
inline constexpr std::size_t kPageMaxBytes = 64u * 1024 * 1024;

// A media transfer that receives fewer than kStallBytes of its file in any
// kStallWindow (from its start on) is abandoned as stalled; it has no bound
// on its whole length. A count of bytes over a window, not libcurl's
// low-speed average: a server that drips one byte a second is given up.
inline constexpr std::int64_t kStallBytes = 1024;
inline constexpr std::chrono::seconds kStallWindow{60};

}  // namespace sorvik::bounds
