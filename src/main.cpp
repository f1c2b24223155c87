// Sorvik下载工具: one window with an embedded browser that parses a song
// video's play page for its media address and saves the media file.
#include <QApplication>
#include <QWebEngineProfile>
#include <cstdio>

#include "browser/download_manager.h"
#include "browser/download_notices.h"
#include "browser/engine_environment.h"
#include "desktop/desktop_notifications.h"
#include "desktop/program_identity.h"
#include "window/browser_cookies.h"
#include "window/command_line.h"
#include "window/display_check.h"
#include "window/main_window.h"
#include "window/settings.h"
#include "window/stop_signals.h"
#include "window/window_proxy.h"

int main(int argc, char* argv[]) {
  const sorvik::WindowCommandLine commandLine = sorvik::readCommandLine(argc, argv);
  if (commandLine.exitStatus) return *commandLine.exitStatus;
  if (!sorvik::graphicalDisplayReachable(argc, argv)) {
    std::fputs(sorvik::kNoDisplayMessage, stderr);
    return 1;
  }
  sorvik::prepareEngineEnvironment();
  if (!commandLine.verbose) sorvik::quietEngineMessages();
  QApplication app(argc, argv);
  // Lets the desktop match the window to its launcher entry and icon.
  QGuiApplication::setDesktopFileName(sorvik::desktopEntryId());

  // The browser and the parse's fetch go through the system's proxy, the same one.
  sorvik::useSystemProxy();
  // An off-the-record profile: the program keeps nothing between runs.
  QWebEngineProfile profile;
  sorvik::BrowserCookies cookies(&profile);
  sorvik::WindowSettings settings = sorvik::builtInSettings();
  settings.startAddress = commandLine.address;
  // Ctrl-C, logout, a closed terminal: the running downloads are cancelled
  // and their partial files removed before the program ends. Made before the
  // downloads, so that a second signal while they wind down is still caught.
  sorvik::StopSignals stopSignals;
  // Downloads wait for an answer and for data as long as the parse's fetch.
  sorvik::DownloadManager downloads(
      &profile, {},
      sorvik::DownloadBounds{settings.fetchLimits.connectTimeout, settings.fetchLimits.lowSpeedTime});

  // The size asked of a server before a page's download goes as the parse's fetch does.
  downloads.setFetchContext(
      {[&cookies](const QUrl& address) { return cookies.cookieHeader(address); }, sorvik::fetchProxyFor});

  sorvik::endProgramOnStopSignals(stopSignals, downloads);
  // A saving that ends while the user is in another program is told on the
  // desktop, over the session bus when there is one.
  sorvik::DesktopNotifications notifications(sorvik::programName(), sorvik::desktopEntryId());
  sorvik::DownloadNotices notices(&downloads, &notifications);

  sorvik::Form1 window(settings, {&profile, &cookies, &downloads});
  window.show();
  return app.exec();
}
