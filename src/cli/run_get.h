// One run of sorvik-get after its command line has been read: the pages
// parsed, their media downloaded (or, with --print, their addresses
// printed), every failure reported, and the exit status.
#pragma once

#include <chrono>
#include <cstdio>
#include <string>
#include <vector>

#include "cli/get_options.h"
#include "net/cookie_jar.h"
#include "save/download_archive.h"

namespace sorvik::cli {

inline constexpr int kExitSuccess = 0;
inline constexpr int kExitSomeFailed = 1;
inline constexpr int kExitUsage = 2;
inline constexpr int kExitInterrupted = 130;  // 128 + SIGINT, as shells report it

inline constexpr char kInterruptByte = 'i';
inline constexpr char kResizeByte = 'w';

// Sent when --user-agent does not say otherwise.
std::string defaultUserAgent();

struct GetRun {
  GetOptions options;
  std::vector<std::string> pages;      // every address, the command line's and -a's
  const CookieJar* cookies = nullptr;  // --cookies, read already
  // --archive, read already (opened to add unless --print): the songs it
  // holds are not read, and each song saved or found saved is added.
  DownloadArchive* archive = nullptr;
  std::FILE* out = stdout;  // --print's lines
  std::FILE* err = stderr;  // messages and progress
  bool terminal = false;    // err is a terminal: progress lines in place
  // The non-blocking read end of a pipe to which the signal handlers write
  // (kInterruptByte for SIGINT, kResizeByte for SIGWINCH); -1 for none.
  // After SIGINT the run reports the ".part" files it keeps and ends the
  // process at once with kExitInterrupted: the page fetches in flight
  // cannot be called back. After SIGWINCH the progress lines take the
  // terminal's new width.
  int signalFd = -1;
};

// kExitSuccess when every song gave a saved file (with --print, an address;
// a song in the archive counts as such), every list page could be read and
// every archive line written; kExitSomeFailed otherwise. The output folder
// is created when missing.
int runGet(const GetRun& run);

}  // namespace sorvik::cli
