// A real SIGTERM to this process while a download runs: the event loop
// ends with 143, the download is cancelled and its partial file is gone; a
// second signal changes nothing.
#include <signal.h>
#include <unistd.h>

#include <QDir>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>
#include <QUrl>
#include <QWebEnginePage>
#include <QWebEngineProfile>
#include <atomic>
#include <chrono>
#include <thread>

#include "browser/download_manager.h"
#include "browser/download_window.h"
#include "file_bytes.h"
#include "loopback_server.h"
#include "qt_test_main.h"
#include "wait_for.h"
#include "window/stop_signals.h"

namespace sorvik {

class StopSignalsTest : public QObject {
  Q_OBJECT
 private slots:
  void signalCancelsRunningDownloadsAndEndsTheLoop();
};

void StopSignalsTest::signalCancelsRunningDownloadsAndEndsTheLoop() {
  std::atomic<bool> release = false;
  test::LoopbackServer server;
  server.server().Get("/stall.mp4", [&](const httplib::Request&, httplib::Response& res) {
    test::answerThenStall(res, "video/mp4", test::patterned(64 * 1024, 4), release);
  });
  server.server().set_keep_alive_max_count(1);
  server.start();

  QTemporaryDir folder;
  QWebEngineProfile profile;
  QWebEnginePage page(&profile);
  DownloadManager downloads(&profile, folder.path());
  StopSignals stopSignals;
  endProgramOnStopSignals(stopSignals, downloads);

  DownloadWindow* window =
      downloads
          .saveMedia(&page, QUrl(QString::fromStdString(server.url("/stall.mp4"))), QStringLiteral("歌"))
          ->window();
  const QDir dir(folder.path());
  SORVIK_WAIT_FOR(window->state() == DownloadWindow::State::Running &&
                      !dir.entryList(QDir::Files | QDir::Hidden).isEmpty(),
                  window->state(), dir.entryList(QDir::Files | QDir::Hidden));

  // Sent from the loop, as a signal from outside would arrive while it runs.
  QTimer::singleShot(0, [] {
    ::kill(::getpid(), SIGTERM);
    ::kill(::getpid(), SIGINT);
  });
  QTimer::singleShot(30'000, [] { QCoreApplication::exit(1); });  // fail rather than hang
  QCOMPARE(QCoreApplication::exec(), 143);
  QCOMPARE(window->state(), DownloadWindow::State::Cancelled);
  QCOMPARE(downloads.activeCount(), 0);
  QCOMPARE(dir.entryList(QDir::Files | QDir::Hidden), QStringList());
  release = true;
  server.stop();
}

}  // namespace sorvik

SORVIK_QTEST_MAIN(sorvik::StopSignalsTest)
#include "test_stop_signals.moc"
