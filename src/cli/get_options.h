// What the command line of sorvik-get asks for, and how it is read.
#pragma once

#include <chrono>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "net/transfer_bounds.h"

namespace sorvik::cli {

inline constexpr int kDefaultJobs = 3;
inline constexpr int kMaxJobs = 16;
inline constexpr int kMaxStallSeconds = 3600;
inline constexpr int kDefaultRetries = 3;
inline constexpr int kMaxRetries = 100;

struct GetOptions {
  std::vector<std::string> addresses;      // play pages named on the command line
  std::optional<std::string> addressFile;  // -a FILE; "-" is standard input
  std::string outputDir = ".";             // -o DIR
  bool printOnly = false;                  // --print
  int jobs = kDefaultJobs;                 // -j N, downloads at once
  bool resume = false;                     // -c / --continue
  bool audio = false;                      // -x / --audio: the song's audio instead of the video
  bool keepVideo = false;                  // -k / --keep-video: the audio and the video (implies -x)
  std::optional<std::string> cookieFile;   // --cookies FILE (Netscape format)
  // --archive FILE: the download archive (save/download_archive.h), its
  // songs skipped, the songs saved added.
  std::optional<std::string> archiveFile;
  std::optional<std::string> userAgent;  // --user-agent
  // --charset, the decoder's charset name ("UTF-8" for utf-8 or utf8 in any
  // case); without it, the charset the page declares, GB2312 when it
  // declares none or another.
  std::optional<std::string> charset;
  // --proxy URL: every request through it (http, https, socks5 or socks5h;
  // "http://" when it names no scheme); without it, the environment's.
  std::optional<std::string> proxy;
  // --limit-rate RATE: bytes per second for the whole run, all downloads together.
  std::optional<std::int64_t> limitRate;
  // --stall-time SECONDS: the window of the stall rule.
  std::chrono::milliseconds stallWindow = bounds::kStallWindow;
  // --retries N: a download that fails as retry_rule.h allows is tried again
  // up to N times; 0 for never.
  int retries = kDefaultRetries;
};

struct ParsedCommand {
  enum class Kind {
    Run,         // options holds what to do
    Help,        // --help
    Version,     // --version
    UsageError,  // error says what is wrong, in Chinese
  };
  Kind kind = Kind::Run;
  GetOptions options;
  std::string error;
};

// Reads the arguments after the program name. Options may come before, after
// and between addresses; "--" ends them. A value goes in the next argument
// or, for a long option, after "=" ("--jobs=4"), for a short one straight
// after the letter ("-j4"). --help and --version win over everything else,
// so that they answer even on an otherwise wrong command line. Read with
// getopt_long, which keeps its place in globals: one call at a time.
ParsedCommand parseCommandLine(std::span<const std::string_view> args);

// A proxy address as it may be shown: without a user name or password.
std::string proxyShown(std::string_view proxy);

// The text of --help, in Chinese, laid out as help2man reads it.
std::string helpText();
// The text of --version.
std::string versionText();

}  // namespace sorvik::cli
