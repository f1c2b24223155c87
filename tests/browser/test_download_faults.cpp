// Downloads from a media server that fails, on the real engine, headless: the
// connection drops half-way, or the server answers with an error status. The
// progress window says the download failed, no file is left that could pass
// for the media (none under its name, no partial one), and once the server is
// well again the same address downloads whole.
#include <QDir>
#include <QFile>
#include <QPushButton>
#include <QSignalSpy>
#include <QTest>
#include <QUrl>
#include <QWebEngineProfile>
#include <atomic>
#include <memory>
#include <string>

#include "answer_question.h"
#include "browser/download_manager.h"
#include "browser/download_window.h"
#include "browser/web_browser.h"
#include "download_folder.h"
#include "file_bytes.h"
#include "loopback_server.h"
#include "qt_test_main.h"
#include "wait_for.h"

using sorvik::DownloadManager;
using sorvik::DownloadWindow;
using sorvik::WebBrowser;

namespace {

// How the media server answers.
enum class Fault {
  None,
  DropHalfWay,         // promises the whole length, sends half, hangs up
  DropHalfWayChunked,  // the same with a body of unknown length
  NotFound,            // 404 with an HTML error page
  NotFoundAsMedia,     // 404 whose body says it is the media file
  Forbidden,           // 403 with an HTML error page
  ServerError,         // 500 with an HTML error page
};

using sorvik::test::patterned;
using sorvik::test::readFile;

}  // namespace

Q_DECLARE_METATYPE(Fault)

class TestDownloadFaults : public QObject {
  Q_OBJECT

 private slots:
  void initTestCase();
  void cleanupTestCase();
  void init();
  void cleanup();

  void failedDownloadLeavesNothingAndRetryWorks_data();
  void failedDownloadLeavesNothingAndRetryWorks();

 private:
  QString mediaUrl() const { return QString::fromStdString(m_server.url("/works/song.mp4")); }
  QStringList filesInFolder() const { return m_folder->files(); }
  DownloadManager* downloads() const { return m_folder->manager(); }

  const std::string m_media = patterned(512 * 1024 + 5, 7);
  std::atomic<Fault> m_fault = Fault::None;
  sorvik::test::LoopbackServer m_server;

  QWebEngineProfile m_profile;
  std::unique_ptr<WebBrowser> m_view;
  std::unique_ptr<sorvik::test::DownloadFolder> m_folder;  // and its manager
  std::unique_ptr<sorvik::test::AnswerEveryQuestion> m_saveAnswers;
};

void TestDownloadFaults::initTestCase() {
  m_server.server().Get("/works/song.mp4", [this](const httplib::Request&, httplib::Response& res) {
    const std::size_t half = m_media.size() / 2;
    auto errorPage = [&res](int status, const char* words) {
      res.status = status;
      res.set_content(std::string("<!DOCTYPE html><title>") + words + "</title><h1>" + words + "</h1>",
                      "text/html");
    };
    switch (m_fault.load()) {
      case Fault::None:
        res.set_content(m_media, "video/mp4");
        break;
      case Fault::DropHalfWay:
        res.set_content_provider(m_media.size(), "video/mp4",
                                 [this, half](std::size_t offset, std::size_t, httplib::DataSink& sink) {
                                   if (offset >= half) return false;  // hangs up
                                   sink.write(m_media.data(), half);
                                   return true;
                                 });
        break;
      case Fault::DropHalfWayChunked:
        res.set_chunked_content_provider("video/mp4",
                                         [this, half](std::size_t offset, httplib::DataSink& sink) {
                                           if (offset >= half) return false;  // no last chunk
                                           sink.write(m_media.data(), half);
                                           return true;
                                         });
        break;
      case Fault::NotFound:
        errorPage(404, "404 Not Found");
        break;
      case Fault::NotFoundAsMedia:
        res.status = 404;
        res.set_header("Content-Disposition", "attachment; filename=song.mp4");
        res.set_content(patterned(m_media.size(), 8), "video/mp4");
        break;
      case Fault::Forbidden:
        errorPage(403, "403 Forbidden");
        break;
      case Fault::ServerError:
        errorPage(500, "500 Internal Server Error");
        break;
    }
  });
  m_server.start();

  m_view = std::make_unique<WebBrowser>(&m_profile);
  m_view->setSilent(true);
  m_view->show();
}

void TestDownloadFaults::cleanupTestCase() {
  m_view.reset();
  m_server.stop();
}

void TestDownloadFaults::init() {
  m_fault = Fault::None;
  m_folder = std::make_unique<sorvik::test::DownloadFolder>(&m_profile);
  QVERIFY(m_folder->isValid());
  // These downloads are raised through the page: each asks first.
  m_saveAnswers = std::make_unique<sorvik::test::AnswerEveryQuestion>("saveButton");
}

void TestDownloadFaults::cleanup() {
  m_saveAnswers.reset();
  m_folder.reset();
}

void TestDownloadFaults::failedDownloadLeavesNothingAndRetryWorks_data() {
  QTest::addColumn<Fault>("fault");
  QTest::newRow("connection drops half-way") << Fault::DropHalfWay;
  QTest::newRow("connection drops half-way, length unknown") << Fault::DropHalfWayChunked;
  QTest::newRow("404 with an error page") << Fault::NotFound;
  QTest::newRow("404 with a body that passes for the media") << Fault::NotFoundAsMedia;
  QTest::newRow("403 with an error page") << Fault::Forbidden;
  QTest::newRow("500 with an error page") << Fault::ServerError;
}

void TestDownloadFaults::failedDownloadLeavesNothingAndRetryWorks() {
  QFETCH(Fault, fault);
  QSignalSpy finished(downloads(), &DownloadManager::downloadFinished);
  const QString saved = QDir(m_folder->path()).filePath("song.mp4");

  m_fault = fault;
  m_view->page()->download(QUrl(mediaUrl()));
  QTRY_COMPARE_WITH_TIMEOUT(finished.size(), 1, sorvik::test::kWaitTimeoutMs);
  QCOMPARE(finished[0][1].toBool(), false);
  QCOMPARE(filesInFolder(), QStringList());
  QCOMPARE(downloads()->windows().size(), 1);
  DownloadWindow* window = downloads()->windows()[0];
  QCOMPARE(window->state(), DownloadWindow::State::Failed);
  QVERIFY2(window->statusText().startsWith(QStringLiteral("下载失败：")), qPrintable(window->statusText()));
  QVERIFY(!window->findChild<QPushButton*>("openFolderButton")->isVisible());

  // The server is well again: the same address saves the media whole, under
  // the name the failed download would have had. (Asked for by another page:
  // the first page's request right behind its question, with no input from
  // the user between, would be refused as part of a burst.)
  m_fault = Fault::None;
  WebBrowser retry(&m_profile);
  retry.page()->download(QUrl(mediaUrl()));
  QTRY_COMPARE_WITH_TIMEOUT(finished.size(), 2, sorvik::test::kWaitTimeoutMs);
  QCOMPARE(finished[1][0].toString(), saved);
  QCOMPARE(finished[1][1].toBool(), true);
  QCOMPARE(filesInFolder(), QStringList{"song.mp4"});
  QVERIFY(readFile(saved) == QByteArray::fromStdString(m_media));
  QCOMPARE(downloads()->windows().value(1)->state(), DownloadWindow::State::Completed);
}

SORVIK_QTEST_MAIN(TestDownloadFaults)
#include "test_download_faults.moc"
