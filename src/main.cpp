// Sorvik下载工具: one window with an embedded browser that parses a song
// video's play page for its media address and saves the media file.
#include <QApplication>
#include <QWebEngineProfile>

#include "browser/download_manager.h"
#include "browser/engine_environment.h"
#include "window/browser_cookies.h"
#include "window/command_line.h"
#include "window/main_window.h"
#include "window/settings.h"

int main(int argc, char* argv[]) {
  if (const auto answered = sorvik::answerCommandLine(argc, argv)) return *answered;
  sorvik::prepareEngineEnvironment();
  QApplication app(argc, argv);
  // Lets the desktop match the window to its launcher entry and icon.
  QGuiApplication::setDesktopFileName(QStringLiteral("io.github.sorvikdownloader.SorvikDownloader"));

  // An off-the-record profile: the program keeps nothing between runs.
  QWebEngineProfile profile;
  sorvik::BrowserCookies cookies(&profile);
  const sorvik::WindowSettings settings = sorvik::builtInSettings();
  // Downloads wait for an answer and for data as long as the parse's fetch.
  sorvik::DownloadManager downloads(
      &profile, {},
      sorvik::DownloadBounds{settings.fetchLimits.connectTimeout, settings.fetchLimits.lowSpeedTime});

  sorvik::Form1 window(settings, {&profile, &cookies, &downloads});
  window.show();
  return app.exec();
}
