// The browser's own download handling on the real engine against a loopback
// server: files land complete under free names, failed and cancelled
// downloads leave nothing behind, and each progress window says how it ended.
#include <QApplication>
#include <QCheckBox>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QLabel>
#include <QMessageBox>
#include <QPointer>
#include <QProgressBar>
#include <QPushButton>
#include <QSignalSpy>
#include <QTest>
#include <QTimer>
#include <QUrl>
#include <QWebEnginePage>
#include <QWebEngineProfile>
#include <atomic>
#include <functional>
#include <memory>

#include "answer_question.h"
#include "browser/download_manager.h"
#include "browser/download_names.h"
#include "browser/download_window.h"
#include "browser/web_browser.h"
#include "download_folder.h"
#include "file_attribute.h"
#include "file_bytes.h"
#include "loopback_server.h"
#include "qt_test_main.h"
#include "save/file_name.h"
#include "wait_for.h"

using sorvik::DownloadManager;
using sorvik::DownloadWindow;
using sorvik::WebBrowser;

namespace {

constexpr int kTimeoutMs = 30000;

// `size` bytes that differ from one offset to the next, so a file written
// with a piece missing or repeated does not compare equal.
using sorvik::test::patterned;
using sorvik::test::readFile;

// Counts the questions shown while it lives and runs `answer` on each, from
// that question's own event loop.
class QuestionWatch : public QObject {
 public:
  explicit QuestionWatch(std::function<void(QMessageBox*)> answer) : m_answer(std::move(answer)) {
    qApp->installEventFilter(this);
  }
  ~QuestionWatch() override { qApp->removeEventFilter(this); }
  int shown() const { return m_shown; }

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override {
    auto* box = qobject_cast<QMessageBox*>(watched);
    if (event->type() == QEvent::Show && box) {
      ++m_shown;
      QTimer::singleShot(0, box, [this, box] { m_answer(box); });
    }
    return QObject::eventFilter(watched, event);
  }

 private:
  std::function<void(QMessageBox*)> m_answer;
  int m_shown = 0;
};

}  // namespace

class TestDownloads : public QObject {
  Q_OBJECT

 private slots:
  void initTestCase();
  void cleanupTestCase();
  void init();
  void cleanup();

  void uniqueFileName_data();
  void uniqueFileName();
  void savesEveryKindByteForByte_data();
  void savesEveryKindByteForByte();
  void sameNameTwiceGivesTwoFiles();
  void fileMadeMeanwhileIsNotReplaced();
  void cutOffDownloadFailsAndLeavesNothing();
  void cancelRemovesPartialFile();
  void folderThatCannotBeMadeFails();
  void pageDownloadAsksFirst();
  void pageDownloadNamesItsSizeAndPage_data();
  void pageDownloadNamesItsSizeAndPage();
  void severalAtOnceGetOneQuestion();
  void closingWhenDoneCarriesOverButNeverForAFailure();

 private:
  QString url(const std::string& path) const { return QString::fromStdString(m_server.url(path)); }
  QStringList filesInFolder() const { return m_folder->files(); }
  DownloadManager* downloads() const { return m_folder->manager(); }

  const std::string m_clip = patterned(300 * 1024, 1);
  const std::string m_file = patterned(200 * 1024 + 17, 2);
  sorvik::test::LoopbackServer m_server;
  std::atomic<bool> m_releaseStall = false;
  std::atomic<bool> m_releaseHold = false;

  QWebEngineProfile m_profile;
  std::unique_ptr<WebBrowser> m_view;
  std::unique_ptr<sorvik::test::DownloadFolder> m_folder;  // and its manager
  std::unique_ptr<sorvik::test::AnswerEveryQuestion> m_saveAnswers;
};

void TestDownloads::initTestCase() {
  auto& http = m_server.server();
  http.Get("/clip.mp4",
           [this](const httplib::Request&, httplib::Response& res) { res.set_content(m_clip, "video/mp4"); });
  http.Get("/file.bin", [this](const httplib::Request&, httplib::Response& res) {
    res.set_content(m_file, "application/octet-stream");
  });
  // Starts three downloads on its own as soon as it loads.
  http.Get("/burst.html", [](const httplib::Request&, httplib::Response& res) {
    res.set_content(R"(<!DOCTYPE html><title>burst</title><script>
      for (const n of ["a", "b", "c"]) {
        const link = document.createElement("a");
        link.href = "/file.bin?" + n;
        link.download = "";
        document.documentElement.append(link);
        link.click();
      }
      document.title = "burst done";</script>)",
                    "text/html");
  });
  // A page with a link that downloads the address its query names.
  http.Get("/link.html", [](const httplib::Request& req, httplib::Response& res) {
    res.set_content("<!DOCTYPE html><title>link</title><a id=link download href=\"" +
                        req.get_param_value("to") + "\">file</a>",
                    "text/html");
  });
  // Answers a request that is not the browser's own (the parse's fetch and
  // the size lookup send "Content-Type: text/XML") with a login page.
  http.Get("/two-faced.bin", [this](const httplib::Request& req, httplib::Response& res) {
    if (req.get_header_value("Content-Type") == "text/XML")
      res.set_content("<html>请先登录</html>", "text/html");
    else
      res.set_content(m_file, "application/octet-stream");
  });
  // The file without a length: sent in chunks.
  http.Get("/chunked.bin", [this](const httplib::Request&, httplib::Response& res) {
    res.set_chunked_content_provider(
        "application/octet-stream", [this](size_t offset, httplib::DataSink& sink) {
          if (offset < m_file.size())
            sink.write(m_file.data() + offset, std::min<size_t>(64 * 1024, m_file.size() - offset));
          if (offset + 64 * 1024 >= m_file.size()) sink.done();
          return true;
        });
  });
  http.Get("/links.html", [](const httplib::Request&, httplib::Response& res) {
    res.set_content("<!DOCTYPE html><title>links</title><a id=link href=/file.bin>file</a>", "text/html");
  });
  // Promises 1 MiB, sends 64 KiB and closes the connection.
  http.Get("/cut.bin", [](const httplib::Request&, httplib::Response& res) {
    res.set_content_provider(1024 * 1024, "application/octet-stream",
                             [](size_t offset, size_t, httplib::DataSink& sink) {
                               if (offset > 0) return false;
                               const std::string piece = patterned(64 * 1024, 3);
                               sink.write(piece.data(), piece.size());
                               return true;
                             });
  });
  // Sends 64 KiB of a body of unknown length, then holds the connection open
  // until the test releases it.
  http.Get("/stall.bin", [this](const httplib::Request&, httplib::Response& res) {
    sorvik::test::answerThenStall(res, "application/octet-stream", patterned(64 * 1024, 4), m_releaseStall);
  });
  // Sends half of its body, then the rest once the test releases it.
  http.Get("/hold.bin", [this](const httplib::Request&, httplib::Response& res) {
    res.set_content_provider(m_file.size(), "application/octet-stream",
                             [this](size_t offset, size_t, httplib::DataSink& sink) {
                               const size_t half = m_file.size() / 2;
                               if (offset >= half) {
                                 while (!m_releaseHold)
                                   std::this_thread::sleep_for(std::chrono::milliseconds(10));
                               }
                               const size_t end = offset < half ? half : m_file.size();
                               sink.write(m_file.data() + offset, end - offset);
                               return true;
                             });
  });
  // The engine keeps idle connections open; without this, stop() would wait
  // out their keep-alive time.
  http.set_keep_alive_max_count(1);
  m_server.start();

  m_view = std::make_unique<WebBrowser>(&m_profile);
  m_view->setSilent(true);
  m_view->show();
}

void TestDownloads::cleanupTestCase() {
  m_view.reset();
  m_releaseStall = true;
  m_releaseHold = true;
  m_server.stop();
}

void TestDownloads::init() {
  m_folder = std::make_unique<sorvik::test::DownloadFolder>(&m_profile);
  QVERIFY(m_folder->isValid());
  // These downloads are raised through the page: each asks first.
  m_saveAnswers = std::make_unique<sorvik::test::AnswerEveryQuestion>("saveButton");
}

void TestDownloads::cleanup() {
  m_saveAnswers.reset();
  m_folder.reset();
}

void TestDownloads::uniqueFileName_data() {
  QTest::addColumn<QStringList>("existing");  // files already in the folder
  QTest::addColumn<QStringList>("taken");     // final names of downloads in progress
  QTest::addColumn<QString>("suggested");
  QTest::addColumn<QString>("expected");
  QTest::newRow("a free name is kept") << QStringList{} << QStringList{} << "clip.mp4"
                                       << "clip.mp4";
  QTest::newRow("an existing file is never replaced")
      << QStringList{"clip.mp4"} << QStringList{} << "clip.mp4"
      << "clip (1).mp4";
  QTest::newRow("the first free number is taken")
      << QStringList{"clip.mp4", "clip (1).mp4", "clip (3).mp4"} << QStringList{} << "clip.mp4"
      << "clip (2).mp4";
  QTest::newRow("a download in progress holds its name")
      << QStringList{"clip.mp4"} << QStringList{"clip (1).mp4"} << "clip.mp4"
      << "clip (2).mp4";
  QTest::newRow("a partial file holds its name")
      << QStringList{"clip.mp4.part"} << QStringList{} << "clip.mp4"
      << "clip (1).mp4";
  QTest::newRow("no extension") << QStringList{"README"} << QStringList{} << "README"
                                << "README (1)";
  QTest::newRow("the number goes before the extension")
      << QStringList{"song.v2.mp4"} << QStringList{} << "song.v2.mp4"
      << "song.v2 (1).mp4";
  QTest::newRow("a tar archive keeps both extensions")
      << QStringList{"src.tar.gz"} << QStringList{} << "src.tar.gz"
      << "src (1).tar.gz";
  QTest::newRow("a leading dot would hide the file") << QStringList{} << QStringList{} << ".hidden"
                                                     << "hidden";
  QTest::newRow("folder parts cannot climb out of the folder")
      << QStringList{} << QStringList{} << "../../etc/passwd"
      << "_.._etc_passwd";
  // The cleaned name is already as long as a name may be: the number takes
  // the place of its last characters.
  const QString longest = QString(196, 'a') + ".mp4";
  QTest::newRow("a name at the length limit keeps its number")
      << QStringList{longest} << QStringList{} << QString(300, 'a') + ".mp4"
      << QString(192, 'a') + " (1).mp4";
  QTest::newRow("an empty name becomes download") << QStringList{} << QStringList{} << ""
                                                  << "download";
  // Every numbered name up to the bound in use: no name, never a search
  // without end.
  QStringList everyNumber;
  for (int n = 0; n <= sorvik::kMaxFileNumber; ++n)
    everyNumber << QString::fromStdString(sorvik::numberedFileName("clip.mp4", n));
  QTest::newRow("every numbered name taken gives none")
      << QStringList{} << everyNumber << "clip.mp4" << QString();
}

void TestDownloads::uniqueFileName() {
  QFETCH(QStringList, existing);
  QFETCH(QStringList, taken);
  QFETCH(QString, suggested);
  QFETCH(QString, expected);
  for (const QString& name : existing) {
    QFile file(QDir(m_folder->path()).filePath(name));
    QVERIFY(file.open(QIODevice::WriteOnly));
  }
  QCOMPARE(sorvik::uniqueFileName(m_folder->path(), suggested, QSet<QString>(taken.begin(), taken.end())),
           expected);
}

void TestDownloads::savesEveryKindByteForByte_data() {
  QTest::addColumn<QString>("how");  // "download" (the page's), "Navigate" or "link"
  QTest::addColumn<QString>("path");
  QTest::addColumn<QString>("name");
  QTest::addColumn<QByteArray>("bytes");
  const QByteArray clip = QByteArray::fromStdString(m_clip);
  const QByteArray file = QByteArray::fromStdString(m_file);
  // Navigate would play this one inline.
  QTest::newRow("video/mp4 through the page's download") << "download"
                                                         << "/clip.mp4"
                                                         << "clip.mp4" << clip;
  QTest::newRow("octet-stream through the page's download") << "download"
                                                            << "/file.bin"
                                                            << "file.bin" << file;
  QTest::newRow("octet-stream through Navigate") << "Navigate"
                                                 << "/file.bin"
                                                 << "file.bin" << file;
  QTest::newRow("octet-stream through a link") << "link"
                                               << "/file.bin"
                                               << "file.bin" << file;
}

void TestDownloads::savesEveryKindByteForByte() {
  QFETCH(QString, how);
  QFETCH(QString, path);
  QFETCH(QString, name);
  QFETCH(QByteArray, bytes);
  QSignalSpy started(downloads(), &DownloadManager::downloadStarted);
  QSignalSpy finished(downloads(), &DownloadManager::downloadFinished);

  const QString address = url(path.toStdString());
  const QString shownBefore = m_view->LocationURL();
  if (how == "download") {
    m_view->page()->download(QUrl(address));
  } else if (how == "Navigate") {
    m_view->Navigate(address);
  } else {
    m_view->Navigate(url("/links.html"));
    QTRY_COMPARE_WITH_TIMEOUT(m_view->title(), QStringLiteral("links"), kTimeoutMs);
    m_view->page()->runJavaScript("document.getElementById('link').click()");
  }

  QTRY_COMPARE_WITH_TIMEOUT(finished.size(), 1, kTimeoutMs);
  const QString saved = QDir(m_folder->path()).filePath(name);
  QCOMPARE(started.size(), 1);
  QCOMPARE(started[0][0].toString(), saved);
  QCOMPARE(finished[0][0].toString(), saved);
  QCOMPARE(finished[0][1].toBool(), true);
  QCOMPARE(filesInFolder(), QStringList{name});
  QVERIFY(readFile(saved) == bytes);
  // A navigation that became a download leaves the page shown before.
  if (how == "Navigate") QCOMPARE(m_view->LocationURL(), shownBefore);

  QCOMPARE(downloads()->windows().size(), 1);
  DownloadWindow* window = downloads()->windows()[0];
  QCOMPARE(window->state(), DownloadWindow::State::Completed);
  QCOMPARE(window->fileName(), name);
  QVERIFY(window->statusText().startsWith(QStringLiteral("下载完成")));
  QVERIFY(window->findChild<QPushButton*>("openFolderButton")->isVisible());
  QVERIFY(window->findChild<QPushButton*>("closeButton")->isVisible());
  QVERIFY(!window->findChild<QPushButton*>("cancelButton")->isVisible());
}

// Both downloads run at the same time, so the second one must not take the
// name that the first is about to get. (Two pages ask: one page's second
// request right behind its first question would be refused.)
void TestDownloads::sameNameTwiceGivesTwoFiles() {
  QSignalSpy finished(downloads(), &DownloadManager::downloadFinished);
  WebBrowser other(&m_profile);
  m_view->page()->download(QUrl(url("/file.bin")));
  other.page()->download(QUrl(url("/file.bin")));
  QTRY_COMPARE_WITH_TIMEOUT(finished.size(), 2, kTimeoutMs);
  QCOMPARE(filesInFolder(), (QStringList{"file (1).bin", "file.bin"}));
  for (const QString& name : filesInFolder())
    QVERIFY(readFile(QDir(m_folder->path()).filePath(name)) == QByteArray::fromStdString(m_file));
}

// The engine itself would replace a file that appeared under the final name
// while the download ran.
void TestDownloads::fileMadeMeanwhileIsNotReplaced() {
  QSignalSpy started(downloads(), &DownloadManager::downloadStarted);
  QSignalSpy finished(downloads(), &DownloadManager::downloadFinished);
  m_view->page()->download(QUrl(url("/hold.bin")));
  QTRY_COMPARE_WITH_TIMEOUT(started.size(), 1, kTimeoutMs);
  const QDir folder(m_folder->path());
  QCOMPARE(started[0][0].toString(), folder.filePath("hold.bin"));
  {
    QFile mine(folder.filePath("hold.bin"));
    QVERIFY(mine.open(QIODevice::WriteOnly));
    mine.write("mine");
  }
  m_releaseHold = true;

  QTRY_COMPARE_WITH_TIMEOUT(finished.size(), 1, kTimeoutMs);
  QCOMPARE(finished[0][0].toString(), folder.filePath("hold (1).bin"));
  QCOMPARE(finished[0][1].toBool(), true);
  QCOMPARE(readFile(folder.filePath("hold.bin")), QByteArray("mine"));
  QVERIFY(readFile(folder.filePath("hold (1).bin")) == QByteArray::fromStdString(m_file));
  QCOMPARE(filesInFolder(), (QStringList{"hold (1).bin", "hold.bin"}));
  QCOMPARE(downloads()->windows().value(0)->fileName(), QStringLiteral("hold (1).bin"));
}

void TestDownloads::cutOffDownloadFailsAndLeavesNothing() {
  QSignalSpy finished(downloads(), &DownloadManager::downloadFinished);
  m_view->page()->download(QUrl(url("/cut.bin")));
  QTRY_COMPARE_WITH_TIMEOUT(finished.size(), 1, kTimeoutMs);
  QCOMPARE(finished[0][1].toBool(), false);
  QCOMPARE(filesInFolder(), QStringList());

  DownloadWindow* window = downloads()->windows().value(0);
  QVERIFY(window);
  QCOMPARE(window->state(), DownloadWindow::State::Failed);
  QVERIFY2(window->statusText().startsWith(QStringLiteral("下载失败：")), qPrintable(window->statusText()));
  QVERIFY(!window->findChild<QPushButton*>("openFolderButton")->isVisible());
}

void TestDownloads::cancelRemovesPartialFile() {
  QSignalSpy finished(downloads(), &DownloadManager::downloadFinished);
  m_view->page()->download(QUrl(url("/stall.bin")));
  // The first bytes are on disk, under whatever name the engine writes to.
  QTRY_VERIFY_WITH_TIMEOUT(!filesInFolder().isEmpty(), kTimeoutMs);
  QTRY_COMPARE_WITH_TIMEOUT(downloads()->windows().size(), 1, kTimeoutMs);
  DownloadWindow* window = downloads()->windows()[0];
  QTRY_VERIFY_WITH_TIMEOUT(window->statusText().startsWith(QStringLiteral("已下载 64.0 KiB，")), kTimeoutMs);
  // The size is unknown: the bar only shows that the download is busy.
  QCOMPARE(window->findChild<QProgressBar*>("progressBar")->maximum(), 0);

  QTest::mouseClick(window->findChild<QPushButton*>("cancelButton"), Qt::LeftButton);
  QTRY_COMPARE_WITH_TIMEOUT(finished.size(), 1, kTimeoutMs);
  m_releaseStall = true;
  QCOMPARE(finished[0][1].toBool(), false);
  QCOMPARE(filesInFolder(), QStringList());
  QCOMPARE(window->state(), DownloadWindow::State::Cancelled);
  QVERIFY(window->statusText().startsWith(QStringLiteral("已取消：")));
}

void TestDownloads::folderThatCannotBeMadeFails() {
  const QString blocker = QDir(m_folder->path()).filePath("plain-file");
  QVERIFY(QFile(blocker).open(QIODevice::WriteOnly));
  m_folder->renew({}, blocker + "/downloads");
  QSignalSpy finished(downloads(), &DownloadManager::downloadFinished);
  m_view->page()->download(QUrl(url("/file.bin")));
  QTRY_COMPARE_WITH_TIMEOUT(finished.size(), 1, kTimeoutMs);
  QCOMPARE(finished[0][1].toBool(), false);
  QCOMPARE(downloads()->windows().value(0)->statusText(), QStringLiteral("下载失败：无法创建下载文件夹"));
  QCOMPARE(filesInFolder(), QStringList{"plain-file"});
}

// Not saving is the default: Enter refuses, and nothing of the file is kept.
void TestDownloads::pageDownloadAsksFirst() {
  m_saveAnswers.reset();
  QString asked;
  QuestionWatch watch([&](QMessageBox* box) {
    asked = box->text();
    QTest::keyClick(box, Qt::Key_Return);
  });
  QSignalSpy started(downloads(), &DownloadManager::downloadStarted);
  m_view->page()->download(QUrl(url("/file.bin")));
  SORVIK_WAIT_FOR(!asked.isEmpty() && !QApplication::activeModalWidget(), asked,
                  QApplication::activeModalWidget() != nullptr);
  QVERIFY2(asked.contains(QStringLiteral("file.bin")) && asked.contains(QStringLiteral("127.0.0.1")),
           qPrintable(asked));
  QCOMPARE(watch.shown(), 1);
  QCOMPARE(started.size(), 0);
  QCOMPARE(downloads()->windows().size(), 0);
  QCOMPARE(downloads()->activeCount(), 0);
  QCOMPARE(filesInFolder(), QStringList());
}

void TestDownloads::pageDownloadNamesItsSizeAndPage_data() {
  QTest::addColumn<QString>("path");  // what the page's link downloads
  QTest::addColumn<QString>("size");  // as the question names it
  QTest::newRow("the length its server announces") << "/file.bin" << QStringLiteral("（200.0 KiB）");
  QTest::newRow("a server that answers the lookup with another page")
      << "/two-faced.bin" << QStringLiteral("（大小未知）");
  QTest::newRow("an answer without a length") << "/chunked.bin" << QStringLiteral("（大小未知）");
}

// A link of the page saves a file: the question names its size, looked up
// while it is open (the engine tells none), and the file records the page
// as where it was found.
void TestDownloads::pageDownloadNamesItsSizeAndPage() {
  QFETCH(QString, path);
  QFETCH(QString, size);
  m_saveAnswers.reset();
  QString asked;
  QuestionWatch watch([&](QMessageBox* box) {
    QTRY_VERIFY_WITH_TIMEOUT(!box->text().contains(QStringLiteral("正在查询大小…")), kTimeoutMs);
    asked = box->text();
    box->findChild<QPushButton*>("saveButton")->click();
  });
  QSignalSpy finished(downloads(), &DownloadManager::downloadFinished);
  const QString page = url("/link.html?to=" + path.toStdString());
  QSignalSpy loaded(m_view->page(), &QWebEnginePage::loadFinished);
  m_view->Navigate(page);
  QTRY_COMPARE_WITH_TIMEOUT(loaded.size(), 1, kTimeoutMs);
  QCOMPARE(m_view->url(), QUrl(page));
  m_view->page()->runJavaScript(QStringLiteral("document.getElementById('link').click()"));
  QTRY_COMPARE_WITH_TIMEOUT(finished.size(), 1, kTimeoutMs);
  QVERIFY2(asked.contains(QFileInfo(path).fileName() + size), qPrintable(asked));
  QCOMPARE(finished[0][1].toBool(), true);
  const QString saved = finished[0][0].toString();
  QVERIFY(readFile(saved) == QByteArray::fromStdString(m_file));
  QCOMPARE(sorvik::test::fileAttribute(saved, "user.xdg.origin.url"), url(path.toStdString()).toUtf8());
  QCOMPARE(sorvik::test::fileAttribute(saved, "user.xdg.referrer.url"), page.toUtf8());
}

// The engine holds a page's further requests back while a question is open:
// the page gets one question, and only the first file, saved, lands.
void TestDownloads::severalAtOnceGetOneQuestion() {
  m_saveAnswers.reset();
  QuestionWatch watch([](QMessageBox* box) { box->findChild<QPushButton*>("saveButton")->click(); });
  QSignalSpy finished(downloads(), &DownloadManager::downloadFinished);
  m_view->Navigate(url("/burst.html"));
  QTRY_COMPARE_WITH_TIMEOUT(finished.size(), 1, kTimeoutMs);
  QCOMPARE(finished[0][1].toBool(), true);
  // The page has asked for all three once it has set its title behind them.
  QTRY_COMPARE_WITH_TIMEOUT(m_view->title(), QStringLiteral("burst done"), kTimeoutMs);
  QCOMPARE(watch.shown(), 1);
  QCOMPARE(downloads()->windows().size(), 1);
  QCOMPARE(downloads()->activeCount(), 0);
  QCOMPARE(filesInFolder().size(), 1);
  QVERIFY(readFile(QDir(m_folder->path()).filePath(filesInFolder()[0])) == QByteArray::fromStdString(m_file));

  // Once the user has pressed a button, the page's next download is the
  // user's doing again: it is asked about.
  QTest::mouseClick(m_view.get(), Qt::LeftButton);
  m_view->page()->download(QUrl(url("/file.bin")));
  QTRY_COMPARE_WITH_TIMEOUT(finished.size(), 2, kTimeoutMs);
  QCOMPARE(watch.shown(), 2);
  QCOMPARE(filesInFolder().size(), 2);
}

void TestDownloads::closingWhenDoneCarriesOverButNeverForAFailure() {
  m_releaseHold = false;
  QSignalSpy finished(downloads(), &DownloadManager::downloadFinished);
  m_view->page()->download(QUrl(url("/hold.bin")));
  QTRY_COMPARE_WITH_TIMEOUT(downloads()->windows().size(), 1, kTimeoutMs);
  QPointer<DownloadWindow> first = downloads()->windows()[0];
  auto* box = first->findChild<QCheckBox*>("closeWhenDoneBox");
  QCOMPARE(box->text(), QStringLiteral("下载完成后关闭此窗口"));
  QVERIFY(!box->isChecked());
  QTest::mouseClick(box, Qt::LeftButton, {}, QPoint(5, box->height() / 2));
  QVERIFY(first->closesWhenDone());
  m_releaseHold = true;
  QTRY_COMPARE_WITH_TIMEOUT(finished.size(), 1, kTimeoutMs);
  QCOMPARE(finished[0][1].toBool(), true);
  SORVIK_WAIT_FOR(!first, first ? first->statusText() : QStringLiteral("(closed)"));
  QCOMPARE(filesInFolder(), QStringList{"hold.bin"});

  // The next window starts with the choice; a failure stays for the user to read.
  WebBrowser other(&m_profile);
  other.page()->download(QUrl(url("/cut.bin")));
  QTRY_COMPARE_WITH_TIMEOUT(finished.size(), 2, kTimeoutMs);
  QCOMPARE(downloads()->windows().size(), 1);
  DownloadWindow* second = downloads()->windows()[0];
  QVERIFY(second->closesWhenDone());
  QCOMPARE(second->state(), DownloadWindow::State::Failed);
  QVERIFY(second->isVisible());
}

SORVIK_QTEST_MAIN(TestDownloads)
#include "test_downloads.moc"
