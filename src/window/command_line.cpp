#include "window/command_line.h"

#include <QSet>
#include <QStringList>
#include <QUrl>
#include <cstdio>

namespace sorvik {
namespace {

// QCommandLineParser's own helpText() and showVersion() want the
// application object, which cannot be made without a display: the texts are
// written here, in the layout help2man reads.
constexpr const char* kHelp =
    "用法: sorvik-downloader [选项] [网址]\n"
    "Sorvik下载工具：在内嵌浏览器中浏览 Sorvik 歌曲视频网站的播放页，解析出媒体地址并下载媒体文件。\n"
    "给出网址时，窗口打开这个网址，而不是主页。命令行下的批量下载请用 sorvik-get。\n"
    "\n"
    "选项:\n"
    "  -h, --help     显示此帮助并退出\n"
    "  -V, --version  显示版本信息并退出\n"
    "      --verbose  在终端显示浏览器引擎自己的消息（平时不显示）\n"
    "\n"
    "退出状态: 0 正常；1 找不到图形显示；2 命令行有误；\n"
    "129、130、143 因 SIGHUP、SIGINT、SIGTERM 结束（进行中的下载已取消）。\n";

// Qt's application options, written with one dash or two; those of the
// first set take the next argument as their value.
const QSet<QString> kQtOptionsWithValue = {
    QStringLiteral("platform"),        QStringLiteral("platformpluginpath"),
    QStringLiteral("platformtheme"),   QStringLiteral("plugin"),
    QStringLiteral("qwindowgeometry"), QStringLiteral("qwindowtitle"),
    QStringLiteral("qwindowicon"),     QStringLiteral("style"),
    QStringLiteral("stylesheet"),      QStringLiteral("session"),
    QStringLiteral("display"),         QStringLiteral("name"),
    QStringLiteral("geometry"),        QStringLiteral("title"),
    QStringLiteral("qmljsdebugger")};
const QSet<QString> kQtFlags = {QStringLiteral("reverse"), QStringLiteral("widgetcount"),
                                QStringLiteral("nograb"), QStringLiteral("dograb"), QStringLiteral("sync")};

WindowCommandLine refused(const QString& reason) {
  std::fprintf(stderr, "sorvik-downloader: %s\n用 --help 查看用法。\n", reason.toLocal8Bit().constData());
  return {2, false, {}};
}

// The name of an option argument without its dashes and value ("-style=x" →
// "style"); empty for an argument that is no option.
QString optionName(const QString& argument) {
  if (!argument.startsWith(QLatin1Char('-')) || argument == QLatin1String("-")) return {};
  QString name = argument.mid(argument.startsWith(QLatin1String("--")) ? 2 : 1);
  return name.left(name.indexOf(QLatin1Char('=')));
}

}  // namespace

WindowCommandLine readCommandLine(int argc, char* argv[]) {
  WindowCommandLine line;
  QStringList addresses;
  bool optionsEnd = false;
  for (int i = 1; i < argc; ++i) {
    const QString argument = QString::fromLocal8Bit(argv[i]);
    const QString name = optionsEnd ? QString() : optionName(argument);
    if (!optionsEnd && argument == QLatin1String("--")) {
      optionsEnd = true;
    } else if (name.isEmpty()) {
      addresses << argument;
    } else if (argument == QLatin1String("-h") || argument == QLatin1String("--help")) {
      std::fputs(kHelp, stdout);
      return {0, false, {}};
    } else if (argument == QLatin1String("-V") || argument == QLatin1String("--version")) {
      std::printf("sorvik-downloader (Sorvik下载工具) %s\n", SORVIK_VERSION);
      return {0, false, {}};
    } else if (argument == QLatin1String("--verbose")) {
      line.verbose = true;
    } else if (kQtOptionsWithValue.contains(name)) {
      if (!argument.contains(QLatin1Char('='))) ++i;
    } else if (!kQtFlags.contains(name)) {
      return refused(QStringLiteral("未知选项：%1").arg(argument));
    }
  }
  if (addresses.size() > 1) return refused(QStringLiteral("只能给出一个网址"));
  if (!addresses.isEmpty()) {
    line.address = completedAddress(addresses.first().trimmed());
    if (line.address.isEmpty()) return refused(QStringLiteral("网址是空的"));
  }
  return line;
}

QString completedAddress(const QString& typed) {
  const QString trimmed = typed.trimmed();
  if (trimmed.isEmpty() || !QUrl(trimmed).scheme().isEmpty()) return typed;
  const QUrl completed = QUrl::fromUserInput(trimmed);
  return completed.isValid() && !completed.isLocalFile() ? completed.toString() : trimmed;
}

}  // namespace sorvik
