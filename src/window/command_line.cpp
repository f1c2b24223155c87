#include "window/command_line.h"

#include <QCommandLineParser>
#include <QStringList>
#include <cstdio>

namespace sorvik {
namespace {

// QCommandLineParser's own helpText() and showVersion() want the
// application object, which cannot be made without a display: the texts are
// written here, in the layout help2man reads.
constexpr const char* kHelp =
    "用法: sorvik-downloader [选项]\n"
    "Sorvik下载工具：在内嵌浏览器中浏览 Sorvik 歌曲视频网站的播放页，解析出媒体地址并下载媒体文件。\n"
    "不带选项时打开窗口。命令行下的批量下载请用 sorvik-get。\n"
    "\n"
    "选项:\n"
    "  -h, --help     显示此帮助并退出\n"
    "  -V, --version  显示版本信息并退出\n";

}  // namespace

std::optional<int> answerCommandLine(int argc, char* argv[]) {
  QStringList arguments;
  for (int i = 0; i < argc; ++i) arguments << QString::fromLocal8Bit(argv[i]);

  QCommandLineParser parser;
  const QCommandLineOption help(QStringList{QStringLiteral("h"), QStringLiteral("help")});
  const QCommandLineOption version(QStringList{QStringLiteral("V"), QStringLiteral("version")});
  parser.addOption(help);
  parser.addOption(version);
  // Qt's own options (-platform offscreen) are not ours to refuse.
  parser.parse(arguments);

  if (parser.isSet(help)) {
    std::fputs(kHelp, stdout);
    return 0;
  }
  if (parser.isSet(version)) {
    std::printf("sorvik-downloader (Sorvik下载工具) %s\n", SORVIK_VERSION);
    return 0;
  }
  return std::nullopt;
}

}  // namespace sorvik
