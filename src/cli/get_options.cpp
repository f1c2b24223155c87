/*
 * Turns the command-line arguments into a ParsedCommand: help, version, a usage error with its
 * message, or filled GetOptions. kOptions drives the parse: the tables for getopt_long are built
 * from it, and parseCommandLine maps each code that comes back to its entry, then sets that
 * entry's bool or calls its setter. The first message a setter returns ends the parse. getopt_long
 * keeps its position in global variables, so two parses must not run at the same time. The help
 * text is separate from kOptions and has to be kept in step by hand.
 */
#include "cli/get_options.h"

#include <getopt.h>

#include <algorithm>
#include <charconv>
#include <iterator>
#include <utility>
#include <vector>

#include "cli/version.h"
#include "text/ascii_case.h"
#include "text/declared_charset.h"

namespace sorvik::cli {
namespace {

// from_chars skips no blanks and takes no '+', and it may stop early, so the end check is what
// refuses "3x". An empty value or one too large for int comes back as an error. options is written
// only once every check has passed.
std::optional<std::string> setJobs(GetOptions& options, std::string_view value) {
  int jobs = 0;
  const auto [end, error] = std::from_chars(value.data(), value.data() + value.size(), jobs);
  if (error != std::errc() || end != value.data() + value.size() || jobs < 1 || jobs > kMaxJobs)
    return "-j 需要 1 到 " + std::to_string(kMaxJobs) + " 之间的整数，而不是“" + std::string(value) + "”";
  options.jobs = jobs;
  return std::nullopt;
}

// RATE: a whole number of bytes per second, perhaps followed by K (1024) or
// M (1024 * 1024), in either case.
std::optional<std::string> setLimitRate(GetOptions& options, std::string_view value) {
  const std::string wrong =
      "--limit-rate 需要每秒字节数（正整数，可带 K 或 M），而不是“" + std::string(value) + "”";
  // The suffix picks the unit and is then cut off: "500K" becomes 500 with unit 1024, which is
  // stored as 512000.
  std::int64_t unit = 1;
  std::string_view digits = value;
  if (!digits.empty() && (digits.back() == 'K' || digits.back() == 'k')) unit = 1024;
  if (!digits.empty() && (digits.back() == 'M' || digits.back() == 'm')) unit = 1024 * 1024;
  // A bare "K" leaves no digits here, which the test for empty digits below refuses.
  if (unit != 1) digits.remove_suffix(1);
  std::int64_t rate = 0;
  const auto [end, error] = std::from_chars(digits.data(), digits.data() + digits.size(), rate);
  // The limit is divided by the unit before the comparison, so the multiplication below cannot
  // overflow. With M the largest count is 2^40 / 2^20 = 1048576, and no stored rate exceeds 2^40
  // bytes per second.
  if (digits.empty() || error != std::errc() || end != digits.data() + digits.size() || rate < 1 ||
      rate > (std::int64_t{1} << 40) / unit)
    return wrong;
  options.limitRate = rate * unit;
  return std::nullopt;
}

// Takes whole seconds only: "1.5" stops at the point and fails the end check, and 0 fails the
// range check.
std::optional<std::string> setStallTime(GetOptions& options, std::string_view value) {
  int seconds = 0;
  const auto [end, error] = std::from_chars(value.data(), value.data() + value.size(), seconds);
  if (error != std::errc() || end != value.data() + value.size() || seconds < 1 || seconds > kMaxStallSeconds)
    return "--stall-time 需要 1 到 " + std::to_string(kMaxStallSeconds) + " 之间的秒数，而不是“" +
           std::string(value) + "”";
  options.stallWindow = std::chrono::seconds(seconds);
  return std::nullopt;
}

// 0 is a valid value here, unlike for setJobs. "-1" parses as an int and is refused by the range
// check.
std::optional<std::string> setRetries(GetOptions& options, std::string_view value) {
  int retries = 0;
  const auto [end, error] = std::from_chars(value.data(), value.data() + value.size(), retries);
  if (error != std::errc() || end != value.data() + value.size() || retries < 0 || retries > kMaxRetries)
    return "--retries 需要 0 到 " + std::to_string(kMaxRetries) + " 之间的整数，而不是“" +
           std::string(value) + "”";
  options.retries = retries;
  return std::nullopt;
}

// URL: scheme://[user[:password]@]host[:port], the scheme one of those that
// libcurl takes for a proxy here; without a scheme, http.
std::optional<std::string> setProxy(GetOptions& options, std::string_view value) {
  constexpr std::string_view kSchemes[] = {"http", "https", "socks5", "socks5h"};
  std::string proxy(value);
  const auto separator = value.find("://");
  if (separator == std::string_view::npos) {
    proxy = "http://" + proxy;
  } else {
    // Lowered for the comparison only; the stored address keeps the scheme as it was typed.
    const std::string scheme = asciiLowered(value.substr(0, separator));
    if (std::find(std::begin(kSchemes), std::end(kSchemes), scheme) == std::end(kSchemes))
      return "--proxy 只支持 http、https、socks5 和 socks5h 代理，而不是“" + proxyShown(value) + "”";
  }
  const std::string_view rest = std::string_view(proxy).substr(proxy.find("://") + 3);
  const std::string_view authority = rest.substr(0, rest.find('/'));
  // The last '@' ends the user part, so a password may contain one: "u:p@ss@host:1" gives
  // "host:1".
  const std::string_view host =
      authority.substr(authority.rfind('@') == std::string_view::npos ? 0 : authority.rfind('@') + 1);
  // A port without a host (":8080") is refused, and so is a blank or control character anywhere in
  // the address. The cast matters where char is signed: bytes of UTF-8 text would be negative
  // there and pass for control characters.
  if (host.empty() || host.front() == ':' || std::any_of(proxy.begin(), proxy.end(), [](char c) {
        return static_cast<unsigned char>(c) <= 0x20 || c == 0x7f;
      }))
    return "--proxy 需要代理的地址，例如 http://主机:端口，而不是“" + proxyShown(value) + "”";
  options.proxy = std::move(proxy);
  return std::nullopt;
}

// What each option does with its value (the flags take none): an error
// message, or std::nullopt when the value is taken.
using SetOption = std::optional<std::string> (*)(GetOptions&, std::string_view);

// One of set and flag is non-null in each entry, never both: parseCommandLine tests flag and
// otherwise calls set without checking it.
struct Option {
  char shortName;  // 0 when there is none
  const char* longName;
  SetOption set;           // nullptr for a flag
  bool GetOptions::*flag;  // nullptr for an option with a value
};

// Entries can be added or moved freely, as the codes of long options are computed from their index
// here. -h and -V are absent because parseCommandLine looks for them before getopt_long runs. An
// option given twice keeps its last value, since each setter overwrites the field.
const Option kOptions[] = {
    {'o', "output",
     [](GetOptions& o, std::string_view v) -> std::optional<std::string> {
       // getopt_long lets an empty value through, as in "--output=", so the setters that need text
       // refuse it themselves.
       if (v.empty()) return "-o 需要一个文件夹";
       o.outputDir = v;
       return std::nullopt;
     },
     nullptr},
    {'a', "input-file",
     [](GetOptions& o, std::string_view v) -> std::optional<std::string> {
       if (v.empty()) return "-a 需要一个文件名（“-”表示标准输入）";
       o.addressFile = std::string(v);
       return std::nullopt;
     },
     nullptr},
    {'j', "jobs", setJobs, nullptr},
    {0, "cookies",
     [](GetOptions& o, std::string_view v) -> std::optional<std::string> {
       if (v.empty()) return "--cookies 需要一个 Cookie 文件";
       o.cookieFile = std::string(v);
       return std::nullopt;
     },
     nullptr},
    {0, "archive",
     [](GetOptions& o, std::string_view v) -> std::optional<std::string> {
       if (v.empty()) return "--archive 需要一个文件名";
       o.archiveFile = std::string(v);
       return std::nullopt;
     },
     nullptr},
    {0, "user-agent",
     [](GetOptions& o, std::string_view v) -> std::optional<std::string> {
       // No test for an empty value here: it is taken and replaces what was there.
       o.userAgent = std::string(v);
       return std::nullopt;
     },
     nullptr},
    {0, "charset",
     [](GetOptions& o, std::string_view v) -> std::optional<std::string> {
       if (v.empty()) return "--charset 需要一个字符集名称，例如 UTF-8 或 GB2312";
       // Names that namesUtf8 recognises are stored in one spelling; other names are stored as
       // typed, with no check at this point.
       o.charset = namesUtf8(v) ? "UTF-8" : std::string(v);
       return std::nullopt;
     },
     nullptr},
    {0, "proxy", setProxy, nullptr},
    {0, "limit-rate", setLimitRate, nullptr},
    {0, "stall-time", setStallTime, nullptr},
    {0, "retries", setRetries, nullptr},
    {'c', "continue", nullptr, &GetOptions::resume},
    {0, "print", nullptr, &GetOptions::printOnly},
    {'x', "audio", nullptr, &GetOptions::audio},
    {'k', "keep-video", nullptr, &GetOptions::keepVideo},
};
constexpr int kOptionCount = static_cast<int>(std::size(kOptions));

// getopt_long's tables for kOptions. A long option's `val` is
// kLongOnly + its index, so that every option comes back as its entry.
constexpr int kLongOnly = 0x100;

// A leading '-' hands back the addresses in their place among the options,
// leaving argv as it is; ':' reports a missing value as ':', and silences
// getopt's own messages, which would be in English.
std::string shortOptions() {
  // For the table above the result is "-:o:a:j:cxk", a ':' after a letter meaning that it takes a
  // value.
  std::string letters = "-:";
  for (const Option& option : kOptions) {
    if (option.shortName == 0) continue;
    letters += option.shortName;
    if (option.set != nullptr) letters += ':';
  }
  return letters;
}

std::vector<::option> longOptions() {
  std::vector<::option> table;
  for (int index = 0; index < kOptionCount; ++index) {
    const Option& entry = kOptions[index];
    // A null third member makes getopt_long return the code in the fourth. Codes start at 0x100,
    // above the short letters and the special results 1, ':' and '?', so the two kinds cannot be
    // confused. The order must stay that of kOptions.
    table.push_back(
        {entry.longName, entry.set != nullptr ? required_argument : no_argument, nullptr, kLongOnly + index});
  }
  // getopt_long finds the end of the table by this entry of zeros.
  table.push_back({nullptr, 0, nullptr, 0});
  return table;
}

// parseCommandLine dereferences the result unchecked. That holds because getopt_long returns only
// letters listed by shortOptions, which come from the same table.
const Option* byShortName(int letter) {
  for (const Option& option : kOptions)
    if (option.shortName != 0 && option.shortName == letter) return &option;
  return nullptr;
}

// Whether `arg` spells the long option `name` out in full, alone or with
// "=value": getopt_long would also take a unique beginning of it.
bool spellsOut(std::string_view arg, std::string_view name) {
  if (!arg.starts_with("--")) return true;  // a short option
  arg.remove_prefix(2);
  // Without '=' find gives npos and substr takes the whole rest, so "--jobs" and "--jobs=4" both
  // compare as "jobs", while "--job=4" compares as "job" and fails.
  return arg.substr(0, arg.find('=')) == name;
}

// Whether `arg` is a flag's long name followed by "=value".
bool isFlagWithValue(std::string_view arg) {
  if (!arg.starts_with("--") || arg.find('=') == std::string_view::npos) return false;
  // "--audio=yes" gives "audio". The name must be complete, so "--aud=yes" is reported as an
  // unknown option instead.
  const std::string_view name = arg.substr(2, arg.find('=') - 2);
  for (const Option& option : kOptions)
    if (option.flag != nullptr && name == option.longName) return true;
  return false;
}

// Builds a fresh command, so options read before the error are not passed on with it.
ParsedCommand usageError(std::string message) {
  ParsedCommand command;
  command.kind = ParsedCommand::Kind::UsageError;
  command.error = std::move(message);
  return command;
}

}  // namespace

ParsedCommand parseCommandLine(std::span<const std::string_view> args) {
  // This scan comes before any parsing, so help and version win over errors elsewhere on the line.
  // It does not know which arguments are values: "-o -h" shows the help.
  for (std::string_view arg : args) {
    // What follows "--" is an address, even when it reads "-h".
    if (arg == "--") break;
    if (arg == "-h" || arg == "--help") return {ParsedCommand::Kind::Help, {}, {}};
    if (arg == "-V" || arg == "--version") return {ParsedCommand::Kind::Version, {}, {}};
  }

  // getopt_long reads a C argv and may keep pointers into it until it is
  // done; the program's name comes first.
  std::vector<std::string> texts{"sorvik-get"};
  // Copies are needed because a string_view need not end in a zero byte and getopt_long wants
  // writable char pointers.
  texts.insert(texts.end(), args.begin(), args.end());
  std::vector<char*> argv;
  // Pointers are taken only after texts is complete; adding a string later could move the others
  // and leave argv dangling.
  for (std::string& text : texts) argv.push_back(text.data());
  argv.push_back(nullptr);
  const int argc = static_cast<int>(texts.size());
  // Both tables are locals that must outlive the loop, as each call of getopt_long reads them
  // again.
  const std::string letters = shortOptions();
  const std::vector<::option> table = longOptions();

  ParsedCommand command;
  GetOptions& options = command.options;
  optind = 0;  // glibc: start afresh on every call
  opterr = 0;
  for (;;) {
    // The argument getopt_long reads now: it starts there, or is still
    // inside the run of letters that optind points to.
    const int current = std::max(optind, 1);
    const int found = getopt_long(argc, argv.data(), letters.c_str(), table.data(), nullptr);
    if (found == -1) break;
    // The word as typed, for the checks and messages below. With "-j 4" at the start, current is 1
    // and arg is "-j", although optind has already moved on to 3.
    const std::string arg = current < argc ? texts[static_cast<std::size_t>(current)] : std::string();
    if (found == 1) {
      options.addresses.emplace_back(optarg);
      continue;
    }
    if (found == ':') return usageError("选项 " + arg + " 缺少参数");
    // getopt_long gives the same '?' for an unknown option, an ambiguous beginning and a flag with
    // "=value"; only the last gets a message of its own.
    if (found == '?') {
      if (isFlagWithValue(arg)) return usageError("选项 " + arg + " 不带参数");
      return usageError("未知选项：" + arg);
    }
    // "--jobs" comes back as 0x102, entry 2 of kOptions, and "-j" as the letter, which leads to
    // the same entry.
    const Option& option = found >= kLongOnly ? kOptions[found - kLongOnly] : *byShortName(found);
    // Checked before the option takes effect: getopt_long would accept "--arch" for "--archive",
    // and here it is an unknown option.
    if (!spellsOut(arg, option.longName)) return usageError("未知选项：" + arg);
    // getopt_long advances optind past an argument only when its last letter is read, so an optind
    // still equal to current means that letters are left.
    if (option.flag != nullptr) {
      // Letters after a flag's ("-c5", "-xk") would be read as more options.
      if (optind == current) return usageError("选项 " + arg + " 不带参数");
      options.*option.flag = true;
    } else if (auto error = option.set(options, optarg)) {
      return usageError(std::move(*error));
    }
  }
  // After "--" every argument is an address.
  for (int rest = optind; rest < argc; ++rest)
    options.addresses.push_back(texts[static_cast<std::size_t>(rest)]);

  // Only the presence of -a counts here. The file is not opened during parsing, so whether it
  // lists an address is not known yet.
  if (options.addresses.empty() && !options.addressFile)
    return usageError("没有给出网页地址（直接写在命令行上，或用 -a 文件）");
  // Done after the loop, so -k alone gives both flags and the order of -x and -k does not matter.
  if (options.keepVideo) options.audio = true;
  return command;
}

std::string proxyShown(std::string_view proxy) {
  const auto separator = proxy.find("://");
  const std::size_t start = separator == std::string_view::npos ? 0 : separator + 3;
  // Without a '/' after the scheme find returns npos, and min turns that into the end of the text.
  const std::size_t end = std::min(proxy.find('/', start), proxy.size());
  const auto at = proxy.substr(0, end).rfind('@');
  if (at == std::string_view::npos || at < start) return std::string(proxy);
  return std::string(proxy.substr(0, start)) + std::string(proxy.substr(at + 1));
}

// Ranges and defaults are plain text here, such as 1 to 16 for -j. A change to kMaxJobs,
// kMaxRetries or a default has to be repeated by hand. The literals join into one string, so each
// line needs its own \n.
std::string helpText() {
  return "用法: sorvik-get [选项] 网址...\n"
         "解析 Sorvik 播放页，把其中的媒体文件下载到当前文件夹（或 -o 指定的文件夹），\n"
         "以网页标题命名。下载中的文件名为“名称.扩展名.part”，完成后才改为正式名称，\n"
         "从不覆盖已有文件（名称已被占用时改为“名称 (1).扩展名”）。\n"
         "网址也可以是列表页：本身不是播放页、链接到播放页的网页（歌手的作品页、专辑、\n"
         "排行榜）。列表页上的每首歌按页面上的顺序照播放页读取、下载，每首一次；列表页的\n"
         "“下一页”（或 rel=\"next\" 的链接）依次读取，一次一页，最多 50 页。\n"
         "\n"
         "选项:\n"
         "  -o, --output=DIR        保存到文件夹 DIR（不存在时创建），默认为当前文件夹\n"
         "  -a, --input-file=FILE   从 FILE 读取播放页或列表页地址，每行一个；跳过空行和以 #\n"
         "                          开头的行；FILE 为 - 时读取标准输入\n"
         "  -j, --jobs=N            同时下载 N 个文件（1 到 16，默认 3）\n"
         "  -c, --continue          继续下载同一媒体地址、同一版本留下的 .part 文件（Range 与\n"
         "                          If-Range 请求，否则从头开始）；已从同一地址保存过的文件\n"
         "                          不再下载（“已存在”）；与 -x 或 -k 同用时，音频已从同一地址\n"
         "                          保存过的歌曲也不再下载\n"
         "  -x, --audio             保存歌曲的音频而不是视频：不重新编码，按编码存为 .m4a、.mp3、\n"
         "                          .opus、.ogg、.flac、.wav 或 .mka，以“歌名 - 歌手”命名，写入\n"
         "                          歌名、歌手、播放页地址和封面；视频下载完成后删除\n"
         "  -k, --keep-video        同 -x，但保留视频\n"
         "      --print             只打印，不下载：每首歌一行，网页地址、制表符、媒体地址\n"
         "                          （找不到时为空）\n"
         "      --archive=FILE      下载记录：每保存一首歌（或用 -c 发现已存在），在文本文件 FILE\n"
         "                          末尾添一行“sorvik 编号”（播放页地址中的编号）或“url 网址”\n"
         "                          （没有编号的网页；不含用户名和密码）；FILE 中已有的歌曲不读取\n"
         "                          播放页、不下载（“已记录”，算作已保存）。FILE 不存在时在写入\n"
         "                          第一行时创建；其他格式的行保留、忽略。与 --print 同用时只跳过，\n"
         "                          不写入\n"
         "      --cookies=FILE      从 Netscape 格式的 Cookie 文件（浏览器导出工具所写的格式）\n"
         "                          读取 Cookie，随网页请求和下载请求发送\n"
         "      --user-agent=UA     以 UA 作为 User-Agent 发送\n"
         "      --charset=NAME      网页的字符集：UTF-8 或 GB2312，不区分大小写（默认按网页自己\n"
         "                          声明的字符集，未声明时为 GB2312）\n"
         "      --proxy=URL         经代理 URL 发送所有请求（http://、https://、socks5:// 或\n"
         "                          socks5h://，可含用户名和密码，不会显示）；不用此选项时按环境\n"
         "                          变量 http_proxy、https_proxy、all_proxy 和 no_proxy\n"
         "      --limit-rate=RATE   整个运行的下载速度上限，每秒 RATE 字节（可带 K 或 M，\n"
         "                          1K = 1024），由同时进行的下载平分\n"
         "      --stall-time=SECONDS  一个下载在任意 SECONDS 秒内（默认 60）收到不足 1024 字节\n"
         "                          即视为停滞而放弃，保留 .part 文件\n"
         "      --retries=N         下载因连接中断、超时、停滞、HTTP 5xx 或 429 失败时，最多\n"
         "                          重试 N 次（0 到 100，默认 3；0 为不重试），等待 1、2、4…秒\n"
         "                          （最多 30 秒；服务器的 Retry-After 最多 60 秒），接着 .part\n"
         "                          续传；媒体服务器回答 403 或 410 时重新读取播放页一次，换用\n"
         "                          新的媒体地址。404、写入错误等不重试\n"
         "  -h, --help              显示此帮助并退出\n"
         "  -V, --version           显示版本信息并退出\n"
         "\n"
         "只下载 http 和 https 的绝对地址；重定向也只允许 http 和 https；验证 TLS 证书。\n"
         "连接须在 15 秒内建立；下载在任意 60 秒内收到不足 1024 字节即放弃（--stall-time），\n"
         "重试（--retries）之后仍失败时保留 .part 文件，之后可用 --continue 继续。\n"
         "按 Ctrl+C 立即停止，保留 .part 文件，之后可用 --continue 继续。\n"
         "正在写入的 .part 文件是加锁的：同时运行的另一个下载不动它，改用下一个编号的名称。\n"
         "同一个网页列出多次时（直接列出、在列表页上或在几个列表页上）只读取、保存一次。\n"
         "\n"
         "退出状态:\n"
         "  0  每首歌都保存了文件（使用 --print 时：都找到了媒体地址）\n"
         "  1  有歌曲没有成功，有列表页没能读取，或有下载记录没能写入\n"
         "  2  命令行用法错误\n"
         "  130  被 Ctrl+C 中断\n";
}

// Ends with its own newline, as helpText does.
std::string versionText() { return std::string("sorvik-get (Sorvik下载工具) ") + kVersion + "\n"; }

}  // namespace sorvik::cli
