#include "cli/get_options.h"

#include <charconv>
#include <functional>
#include <utility>

#include "cli/version.h"
#include "page/declared_charset.h"

namespace sorvik::cli {
namespace {

std::optional<std::string> setJobs(GetOptions& options, std::string_view value) {
  int jobs = 0;
  const auto [end, error] = std::from_chars(value.data(), value.data() + value.size(), jobs);
  if (error != std::errc() || end != value.data() + value.size() || jobs < 1 || jobs > kMaxJobs)
    return "-j 需要 1 到 " + std::to_string(kMaxJobs) + " 之间的整数，而不是“" + std::string(value) + "”";
  options.jobs = jobs;
  return std::nullopt;
}

struct ValueOption {
  char shortName;  // 0 when there is none
  std::string_view longName;
  std::function<std::optional<std::string>(GetOptions&, std::string_view)> set;
};

const ValueOption kValueOptions[] = {
    {'o', "output",
     [](GetOptions& o, std::string_view v) -> std::optional<std::string> {
       if (v.empty()) return "-o 需要一个文件夹";
       o.outputDir = v;
       return std::nullopt;
     }},
    {'a', "input-file",
     [](GetOptions& o, std::string_view v) -> std::optional<std::string> {
       if (v.empty()) return "-a 需要一个文件名（“-”表示标准输入）";
       o.addressFile = std::string(v);
       return std::nullopt;
     }},
    {'j', "jobs", setJobs},
    {0, "cookies",
     [](GetOptions& o, std::string_view v) -> std::optional<std::string> {
       if (v.empty()) return "--cookies 需要一个 Cookie 文件";
       o.cookieFile = std::string(v);
       return std::nullopt;
     }},
    {0, "user-agent",
     [](GetOptions& o, std::string_view v) -> std::optional<std::string> {
       o.userAgent = std::string(v);
       return std::nullopt;
     }},
    {0, "charset",
     [](GetOptions& o, std::string_view v) -> std::optional<std::string> {
       if (v.empty()) return "--charset 需要一个字符集名称，例如 UTF-8 或 GB2312";
       o.charset = namesUtf8(v) ? "UTF-8" : std::string(v);
       return std::nullopt;
     }},
};

struct FlagOption {
  char shortName;
  std::string_view longName;
  bool GetOptions::*flag;
};

const FlagOption kFlagOptions[] = {
    {'c', "continue", &GetOptions::resume},
    {0, "print", &GetOptions::printOnly},
    {'x', "audio", &GetOptions::audio},
    {'k', "keep-video", &GetOptions::keepVideo},
};

ParsedCommand usageError(std::string message) {
  ParsedCommand command;
  command.kind = ParsedCommand::Kind::UsageError;
  command.error = std::move(message);
  return command;
}

}  // namespace

ParsedCommand parseCommandLine(std::span<const std::string_view> args) {
  for (std::string_view arg : args) {
    if (arg == "--") break;
    if (arg == "-h" || arg == "--help") return {ParsedCommand::Kind::Help, {}, {}};
    if (arg == "-V" || arg == "--version") return {ParsedCommand::Kind::Version, {}, {}};
  }

  ParsedCommand command;
  GetOptions& options = command.options;
  bool optionsEnded = false;
  for (std::size_t i = 0; i < args.size(); ++i) {
    const std::string_view arg = args[i];
    if (optionsEnded || arg == "-" || arg.size() < 2 || arg[0] != '-') {
      options.addresses.emplace_back(arg);
      continue;
    }
    if (arg == "--") {
      optionsEnded = true;
      continue;
    }

    const bool isLong = arg.starts_with("--");
    std::string_view name;
    std::optional<std::string_view> attached;
    if (isLong) {
      name = arg.substr(2);
      if (const auto equals = name.find('='); equals != std::string_view::npos) {
        attached = name.substr(equals + 1);
        name = name.substr(0, equals);
      }
    } else {
      name = arg.substr(1, 1);
      if (arg.size() > 2) attached = arg.substr(2);
    }
    const auto matches = [&](char shortName, std::string_view longName) {
      return isLong ? name == longName : shortName != 0 && name[0] == shortName;
    };

    bool known = false;
    for (const FlagOption& flag : kFlagOptions) {
      if (!matches(flag.shortName, flag.longName)) continue;
      if (attached) return usageError("选项 " + std::string(arg) + " 不带参数");
      options.*flag.flag = true;
      known = true;
    }
    for (const ValueOption& option : kValueOptions) {
      if (known || !matches(option.shortName, option.longName)) continue;
      std::string_view value;
      if (attached) {
        value = *attached;
      } else if (i + 1 < args.size()) {
        value = args[++i];
      } else {
        return usageError("选项 " + std::string(arg) + " 缺少参数");
      }
      if (auto error = option.set(options, value)) return usageError(std::move(*error));
      known = true;
    }
    if (!known) return usageError("未知选项：" + std::string(arg));
  }

  if (options.addresses.empty() && !options.addressFile)
    return usageError("没有给出网页地址（直接写在命令行上，或用 -a 文件）");
  if (options.keepVideo) options.audio = true;
  return command;
}

std::string helpText() {
  return "用法: sorvik-get [选项] 网址...\n"
         "解析 Sorvik 播放页，把其中的媒体文件下载到当前文件夹（或 -o 指定的文件夹），\n"
         "以网页标题命名。下载中的文件名为“名称.扩展名.part”，完成后才改为正式名称，\n"
         "从不覆盖已有文件（名称已被占用时改为“名称 (1).扩展名”）。\n"
         "\n"
         "选项:\n"
         "  -o, --output=DIR        保存到文件夹 DIR（不存在时创建），默认为当前文件夹\n"
         "  -a, --input-file=FILE   从 FILE 读取播放页地址，每行一个；跳过空行和以 # 开头的行；\n"
         "                          FILE 为 - 时读取标准输入\n"
         "  -j, --jobs=N            同时下载 N 个文件（1 到 16，默认 3）\n"
         "  -c, --continue          继续下载同一媒体地址、同一版本留下的 .part 文件（Range 与\n"
         "                          If-Range 请求，否则从头开始）；已从同一地址保存过的文件\n"
         "                          不再下载（“已存在”）\n"
         "  -x, --audio             保存歌曲的音频而不是视频：不重新编码，按编码存为 .m4a、.mp3、\n"
         "                          .opus、.ogg、.flac、.wav 或 .mka，以“歌名 - 歌手”命名，写入\n"
         "                          歌名、歌手、播放页地址和封面；视频下载完成后删除\n"
         "  -k, --keep-video        同 -x，但保留视频\n"
         "      --print             只打印，不下载：每个网页一行，网页地址、制表符、媒体地址\n"
         "                          （找不到时为空）\n"
         "      --cookies=FILE      从 Netscape 格式的 Cookie 文件（浏览器导出工具所写的格式）\n"
         "                          读取 Cookie，随网页请求和下载请求发送\n"
         "      --user-agent=UA     以 UA 作为 User-Agent 发送\n"
         "      --charset=NAME      网页的字符集：UTF-8 或 GB2312，不区分大小写（默认按网页自己\n"
         "                          声明的字符集，未声明时为 GB2312）\n"
         "  -h, --help              显示此帮助并退出\n"
         "  -V, --version           显示版本信息并退出\n"
         "\n"
         "只下载 http 和 https 的绝对地址；重定向也只允许 http 和 https；验证 TLS 证书。\n"
         "按 Ctrl+C 立即停止，保留 .part 文件，之后可用 --continue 继续。\n"
         "\n"
         "退出状态:\n"
         "  0  每个网页都保存了文件（使用 --print 时：都找到了媒体地址）\n"
         "  1  有网页没有成功\n"
         "  2  命令行用法错误\n"
         "  130  被 Ctrl+C 中断\n";
}

std::string versionText() { return std::string("sorvik-get (Sorvik下载工具) ") + kVersion + "\n"; }

}  // namespace sorvik::cli
