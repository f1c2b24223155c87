// What the command line of sorvik-get asks for, and how it is read.
#pragma once

#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace sorvik::cli {

inline constexpr int kDefaultJobs = 3;
inline constexpr int kMaxJobs = 16;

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
  std::optional<std::string> userAgent;    // --user-agent
  // --charset, the decoder's charset name ("UTF-8" for utf-8 or utf8 in any
  // case); without it, the charset the page declares, GB2312 when it
  // declares none or another.
  std::optional<std::string> charset;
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

// The text of --help, in Chinese, laid out as help2man reads it.
std::string helpText();
// The text of --version.
std::string versionText();

}  // namespace sorvik::cli
