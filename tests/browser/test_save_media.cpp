// The program's own media downloads (DownloadManager::saveMedia) on the real
// engine, headless, against loopback servers: the name that lands for each
// kind of name a server sends and for a play page's title, the progress
// window from the click on, and that nothing runs on unseen or is left behind
// when a window is closed or the program quits.
#include <sys/xattr.h>

#include <QApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QLabel>
#include <QMessageBox>
#include <QPointer>
#include <QPushButton>
#include <QSignalSpy>
#include <QTest>
#include <QTimer>
#include <QWebEnginePage>
#include <QWebEngineProfile>
#include <atomic>
#include <memory>
#include <mutex>
#include <string>

#include "answer_question.h"
#include "browser/download_manager.h"
#include "browser/download_window.h"
#include "browser/media_download.h"
#include "download_folder.h"
#include "file_bytes.h"
#include "gbk_text.h"
#include "loopback_server.h"
#include "messages_shown_whole.h"
#include "qt_test_main.h"
#include "raw_server.h"
#include "wait_for.h"

using sorvik::DownloadBounds;
using sorvik::DownloadManager;
using sorvik::DownloadWindow;
using sorvik::test::answerNextQuestion;
using sorvik::test::waitFor;
using namespace std::chrono_literals;

namespace {

std::string head(qint64 length) {
  return "HTTP/1.1 200 OK\r\nContent-Type: video/mp4\r\nContent-Length: " + std::to_string(length) +
         "\r\n\r\n";
}

}  // namespace

class TestSaveMedia : public QObject {
  Q_OBJECT

 private slots:
  void initTestCase();
  void cleanupTestCase();
  void init();
  void cleanup();

  void serverNamesLandCleaned_data();
  void serverNamesLandCleaned();
  void titleNamesTheFile_data();
  void titleNamesTheFile();
  void savedFileRecordsWhereItCameFrom();
  void windowOpensAtOnceAndCancelStopsTheWait();
  void silentServerFailsWithinTheBounds();
  void redirectToLocalFileIsRefused();
  void closingRunningWindowAsks();
  void quittingAsksOnceAndLeavesNoPartialFile();
  void stalledDownloadWaitsForData();
  void engineRestartsAreBounded();
  void longNameDoesNotWidenTheWindow();
  void folderWithoutFileManagerShowsThePath();
  void aLongUnbrokenNameIsShownWhole();
  void aSongSavedBeforeIsNamed_data();
  void aSongSavedBeforeIsNamed();
  void requestDroppedByTheEngineEndsAsFailed();

 private:
  QString url(const std::string& path) const { return QString::fromStdString(m_server.url(path)); }
  QStringList filesInFolder() const { return m_folder->files(); }
  DownloadManager* downloads() const { return m_folder->manager(); }
  // Saves `address` with `title` and waits for the end; the name it landed
  // under, empty when it failed.
  QString saveAndWait(const QString& address, const QString& title);
  // A whole save through the engine after the steps before it: what the
  // engine would still have done for those has been done by its end. The
  // fence's own file is removed.
  bool fence();
  void setBounds(DownloadBounds bounds) { m_folder->renew(bounds); }

  sorvik::test::LoopbackServer m_server;
  std::mutex m_lock;
  std::string m_disposition;  // Content-Disposition of /named
  std::atomic<bool> m_release = false;

  QWebEngineProfile m_profile;
  std::unique_ptr<QWebEnginePage> m_page;
  std::unique_ptr<sorvik::test::DownloadFolder> m_folder;  // and its manager
};

void TestSaveMedia::initTestCase() {
  auto& http = m_server.server();
  http.Get("/named", [this](const httplib::Request&, httplib::Response& res) {
    std::lock_guard lock(m_lock);
    if (!m_disposition.empty()) res.set_header("Content-Disposition", m_disposition);
    res.set_content("media bytes", "application/octet-stream");
  });
  http.Get("/getmedia", [](const httplib::Request&, httplib::Response& res) {
    res.set_content("media bytes", "audio/mpeg");
  });
  http.Get("/works/song.mp4", [](const httplib::Request&, httplib::Response& res) {
    res.set_content("media bytes", "video/mp4");
  });
  http.Get("/works/src-1.0.tar.gz", [](const httplib::Request&, httplib::Response& res) {
    res.set_content("media bytes", "application/gzip");
  });
  http.Get("/to-file",
           [](const httplib::Request&, httplib::Response& res) { res.set_redirect("file:///etc/passwd"); });
  // 64 KiB of a body of unknown length, then nothing until released.
  http.Get("/stall.mp4", [this](const httplib::Request&, httplib::Response& res) {
    sorvik::test::answerThenStall(res, "video/mp4", sorvik::test::patterned(64 * 1024, 4), m_release);
  });
  m_server.start();
  m_page = std::make_unique<QWebEnginePage>(&m_profile);
}

void TestSaveMedia::cleanupTestCase() {
  m_page.reset();
  m_release = true;
  m_server.stop();
}

void TestSaveMedia::init() {
  m_folder = std::make_unique<sorvik::test::DownloadFolder>(&m_profile);
  QVERIFY(m_folder->isValid());
}

void TestSaveMedia::cleanup() { m_folder.reset(); }

QString TestSaveMedia::saveAndWait(const QString& address, const QString& title) {
  QSignalSpy finished(downloads(), &DownloadManager::downloadFinished);
  downloads()->saveMedia(m_page.get(), QUrl(address), title);
  const sorvik::test::Waited ended =
      waitFor([&] { return finished.size() == 1; }, [&] { return sorvik::test::seenText(finished.size()); },
              QStringLiteral("the download's end"));
  if (!ended.held) {
    qWarning("%s", qPrintable(ended.failure));
    return {};
  }
  if (!finished[0][1].toBool()) return {};
  return QFileInfo(finished[0][0].toString()).fileName();
}

bool TestSaveMedia::fence() {
  const QString landed = saveAndWait(url("/works/song.mp4"), QStringLiteral("fence"));
  return !landed.isEmpty() && QFile::remove(QDir(m_folder->path()).filePath(landed));
}

void TestSaveMedia::serverNamesLandCleaned_data() {
  QTest::addColumn<QByteArray>("disposition");  // the header's bytes, as sent
  QTest::addColumn<QString>("landed");
  const QByteArray longLatin(300, 'a');
  QByteArray longChinese;
  for (int k = 0; k < 100; ++k) longChinese += "%E6%AD%8C";  // 歌
  QString chinese65;
  for (int k = 0; k < 65; ++k) chinese65 += QStringLiteral("歌");

  QTest::newRow("a plain name") << QByteArray("attachment; filename=\"song.mp4\"") << "song.mp4";
  QTest::newRow("an RFC 5987 UTF-8 name")
      << QByteArray("attachment; filename*=UTF-8''%E6%B5%8B%E8%AF%95%E6%AD%8C%E6%9B%B2.mp4")
      << QStringLiteral("测试歌曲.mp4");
  QTest::newRow("raw UTF-8 bytes") << QByteArray("attachment; filename=\"\xE6\xB5\x8B\xE8\xAF\x95.mp4\"")
                                   << QStringLiteral("测试.mp4");
  QTest::newRow("raw GBK bytes") << QByteArray(
                                        "attachment; filename=\"\xB2\xE2\xCA\xD4\xB8\xE8\xC7\xFA.mp4\"")
                                 << QStringLiteral("测试歌曲.mp4");
  QTest::newRow("raw GBK bytes from 0x80 to 0x9F")
      << QByteArray("attachment; filename=\"") +
             QByteArray::fromStdString(sorvik::test::gbk(QStringLiteral("丂们.mp4"))) + "\""
      << QStringLiteral("丂们.mp4");
  QTest::newRow("a newline") << QByteArray("attachment; filename*=UTF-8''song%0Aname.mp4") << "songname.mp4";
  QTest::newRow("a tab") << QByteArray("attachment; filename=\"a\tb.mp4\"") << "a b.mp4";
  // A C1 control before a letter would read as a GBK pair ("\x85d"), the
  // way the engine hands both over; here it stands before the dot.
  QTest::newRow("other control characters")
      << QByteArray("attachment; filename*=UTF-8''a%01b%7Fc%C2%85.mp4") << "abc.mp4";
  QTest::newRow("a right-to-left override")
      << QByteArray("attachment; filename*=UTF-8''song%E2%80%AE4pm.exe") << "song4pm.exe";
  QTest::newRow("backslashes that the quoting eats")
      << QByteArray("attachment; filename=\"..\\..\\evil.bat\"") << "evil.bat";
  QTest::newRow("backslashes that climb out")
      << QByteArray("attachment; filename=\"..\\\\..\\\\evil.bat\"") << "_.._evil.bat";
  QTest::newRow("slashes that climb out")
      << QByteArray("attachment; filename*=UTF-8''..%2F..%2Fevil.bat") << "_.._evil.bat";
  QTest::newRow("nothing but dots") << QByteArray("attachment; filename=\"...\"") << "download";
  QTest::newRow("a leading dot") << QByteArray("attachment; filename=\".hidden.mp4\"") << "hidden.mp4";
  QTest::newRow("blanks around") << QByteArray("attachment; filename=\"  song.mp4  \"") << "song.mp4";
  QTest::newRow("a Windows device name") << QByteArray("attachment; filename=\"CON.mp4\"") << "_CON.mp4";
  QTest::newRow("characters Windows reserves")
      << QByteArray("attachment; filename=\"a<b>c:d|e?f*g.mp4\"") << "a_b_c_d_e_f_g.mp4";
  QTest::newRow("300 Latin characters")
      << QByteArray("attachment; filename=\"" + longLatin + ".mp4\"") << QString(196, 'a') + ".mp4";
  QTest::newRow("100 Chinese characters")
      << QByteArray("attachment; filename*=UTF-8''" + longChinese + ".mp4") << chinese65 + ".mp4";
}

// With no title, the server's name lands, cleaned; the progress window shows
// the name that landed.
void TestSaveMedia::serverNamesLandCleaned() {
  QFETCH(QByteArray, disposition);
  QFETCH(QString, landed);
  {
    std::lock_guard lock(m_lock);
    m_disposition = disposition.toStdString();
  }
  QCOMPARE(saveAndWait(url("/named"), QString()), landed);
  QCOMPARE(filesInFolder(), QStringList{landed});
  QCOMPARE(downloads()->windows().value(0)->fileName(), landed);
}

void TestSaveMedia::titleNamesTheFile_data() {
  QTest::addColumn<QString>("title");
  QTest::addColumn<QString>("path");
  QTest::addColumn<QString>("landed");
  QTest::newRow("title and the server's extension") << "测试歌曲"
                                                    << "/works/song.mp4"
                                                    << "测试歌曲.mp4";
  QTest::newRow("title and the extension of the content type") << "测试歌曲"
                                                               << "/getmedia?id=12345"
                                                               << "测试歌曲.mp3";
  QTest::newRow("a tar archive keeps its whole extension") << "源码包"
                                                           << "/works/src-1.0.tar.gz"
                                                           << "源码包.tar.gz";
  QTest::newRow("a title is cleaned too") << "a/b: c?"
                                          << "/works/song.mp4"
                                          << "a_b_ c_.mp4";
  QTest::newRow("no title: the server's name") << ""
                                               << "/works/song.mp4"
                                               << "song.mp4";
  QTest::newRow("a blank title counts as none") << "  "
                                                << "/works/song.mp4"
                                                << "song.mp4";
  QTest::newRow("no title, no extension: the content type's") << ""
                                                              << "/getmedia?id=12345"
                                                              << "getmedia.mp3";
}

void TestSaveMedia::titleNamesTheFile() {
  QFETCH(QString, title);
  QFETCH(QString, path);
  QFETCH(QString, landed);
  QCOMPARE(saveAndWait(url(path.toStdString()), title), landed);
  QCOMPARE(filesInFolder(), QStringList{landed});
  QCOMPARE(sorvik::test::readFile(QDir(m_folder->path()).filePath(landed)), QByteArray("media bytes"));
}

// A file manager shows where a song came from: the media address and its
// play page, without the user name and password the page's address held.
void TestSaveMedia::savedFileRecordsWhereItCameFrom() {
  QSignalSpy finished(downloads(), &DownloadManager::downloadFinished);
  const QUrl page(QStringLiteral("http://fan:secret@127.0.0.1/play/1.html"));
  downloads()->saveMedia(m_page.get(), QUrl(url("/works/song.mp4")), QStringLiteral("歌"), page);
  SORVIK_WAIT_FOR(finished.size() == 1, finished.size());
  QVERIFY(finished[0][1].toBool());
  const QByteArray path = QFile::encodeName(finished[0][0].toString());
  const auto attribute = [&](const char* name) {
    QByteArray value(1024, '\0');
    const ssize_t got = ::getxattr(path.constData(), name, value.data(), static_cast<size_t>(value.size()));
    return got < 0 ? QByteArray("(none)") : value.left(static_cast<qsizetype>(got));
  };
  QCOMPARE(attribute("user.xdg.origin.url"), url("/works/song.mp4").toUtf8());
  QCOMPARE(attribute("user.xdg.referrer.url"), QByteArray("http://127.0.0.1/play/1.html"));
}

void TestSaveMedia::windowOpensAtOnceAndCancelStopsTheWait() {
  sorvik::test::RawServer silent(sorvik::test::scripts::silent());
  QSignalSpy started(downloads(), &DownloadManager::downloadStarted);
  downloads()->saveMedia(m_page.get(), QUrl(QString::fromStdString(silent.url("/works/song.mp4"))),
                         QStringLiteral("测试歌曲"));
  // Before the engine has had any chance to answer.
  QCOMPARE(downloads()->windows().size(), 1);
  DownloadWindow* window = downloads()->windows()[0];
  QVERIFY(window->isVisible());
  QCOMPARE(window->state(), DownloadWindow::State::Connecting);
  QCOMPARE(window->statusText(), QStringLiteral("连接中…"));
  QCOMPARE(window->fileName(), QStringLiteral("测试歌曲.mp4"));
  QVERIFY(window->findChild<QPushButton*>("cancelButton")->isVisible());
  QCOMPARE(downloads()->activeCount(), 1);
  QTRY_COMPARE_WITH_TIMEOUT(silent.connections(), 1, sorvik::test::kWaitTimeoutMs);

  QTest::mouseClick(window->findChild<QPushButton*>("cancelButton"), Qt::LeftButton);
  QCOMPARE(window->state(), DownloadWindow::State::Cancelled);
  QCOMPARE(downloads()->activeCount(), 0);
  QVERIFY(window->findChild<QPushButton*>("closeButton")->isVisible());
  silent.stop();
  QVERIFY(fence());
  QCOMPARE(started.size(), 1);  // the fence's
  QCOMPARE(filesInFolder(), QStringList());
}

void TestSaveMedia::silentServerFailsWithinTheBounds() {
  setBounds({300ms, 700ms, 2});
  sorvik::test::RawServer silent(sorvik::test::scripts::silent());
  downloads()->saveMedia(m_page.get(), QUrl(QString::fromStdString(silent.url("/works/song.mp4"))),
                         QString());
  DownloadWindow* window = downloads()->windows().value(0);
  QVERIFY(window);
  QElapsedTimer clock;
  clock.start();
  QTRY_COMPARE_WITH_TIMEOUT(window->state(), DownloadWindow::State::Failed, sorvik::test::kWaitTimeoutMs);
  QVERIFY2(clock.elapsed() >= 900, qPrintable(QString::number(clock.elapsed())));
  QVERIFY2(window->statusText().startsWith(QStringLiteral("下载失败：服务器没有应答")),
           qPrintable(window->statusText()));
  QCOMPARE(downloads()->activeCount(), 0);
  silent.stop();
  QCOMPARE(filesInFolder(), QStringList());
}

// The window keeps the name of the media, not that of the local file.
void TestSaveMedia::redirectToLocalFileIsRefused() {
  QSignalSpy finished(downloads(), &DownloadManager::downloadFinished);
  downloads()->saveMedia(m_page.get(), QUrl(url("/to-file")), QStringLiteral("测试歌曲"));
  DownloadWindow* window = downloads()->windows().value(0);
  QTRY_COMPARE_WITH_TIMEOUT(window->state(), DownloadWindow::State::Failed, sorvik::test::kWaitTimeoutMs);
  QVERIFY2(window->statusText().contains(QStringLiteral("拒绝")), qPrintable(window->statusText()));
  QVERIFY2(!window->fileName().contains(QStringLiteral("passwd")), qPrintable(window->fileName()));
  QVERIFY(!window->windowTitle().contains(QStringLiteral("passwd")));
  QCOMPARE(filesInFolder(), QStringList());
}

void TestSaveMedia::closingRunningWindowAsks() {
  m_release = false;
  downloads()->saveMedia(m_page.get(), QUrl(url("/stall.mp4")), QStringLiteral("歌"));
  DownloadWindow* window = downloads()->windows().value(0);
  SORVIK_WAIT_FOR(window->state() == DownloadWindow::State::Running, window->state(), window->statusText());
  QPointer<DownloadWindow> watched = window;

  // Continuing is what the question leads to: the window stays, the
  // download runs on.
  answerNextQuestion("keepDownloadingButton");
  window->close();
  QVERIFY(watched);
  QVERIFY(window->isVisible());
  QCOMPARE(window->state(), DownloadWindow::State::Running);

  QSignalSpy finished(downloads(), &DownloadManager::downloadFinished);
  answerNextQuestion("cancelDownloadsButton");
  window->close();
  QTRY_COMPARE_WITH_TIMEOUT(finished.size(), 1, sorvik::test::kWaitTimeoutMs);
  QCOMPARE(finished[0][1].toBool(), false);
  SORVIK_WAIT_FOR(!watched, watched ? watched->statusText() : QStringLiteral("(closed)"));
  QCOMPARE(downloads()->activeCount(), 0);
  QCOMPARE(filesInFolder(), QStringList());
  m_release = true;
}

void TestSaveMedia::quittingAsksOnceAndLeavesNoPartialFile() {
  m_release = false;
  auto profile = std::make_unique<QWebEngineProfile>();
  auto page = std::make_unique<QWebEnginePage>(profile.get());
  auto downloads = std::make_unique<DownloadManager>(profile.get(), m_folder->path());
  sorvik::test::RawServer silent(sorvik::test::scripts::silent());
  for (int k = 0; k < 3; ++k) downloads->saveMedia(page.get(), QUrl(url("/stall.mp4")), QStringLiteral("歌"));
  downloads->saveMedia(page.get(), QUrl(QString::fromStdString(silent.url("/x.mp4"))), QString());
  const auto running = [&] {
    int count = 0;
    for (DownloadWindow* window : downloads->windows())
      count += window->state() == DownloadWindow::State::Running;
    return count;
  };
  const auto states = [&] {
    QStringList seen;
    for (DownloadWindow* window : downloads->windows()) seen << sorvik::test::seenText(window->state());
    return seen.join(QStringLiteral(", "));
  };
  SORVIK_WAIT_FOR(running() == 3, states());
  SORVIK_WAIT_FOR(filesInFolder().size() >= 3, filesInFolder());

  answerNextQuestion("keepDownloadingButton");
  QVERIFY(!downloads->confirmQuit(nullptr));
  QCOMPARE(downloads->activeCount(), 4);

  answerNextQuestion("cancelDownloadsButton");
  QVERIFY(downloads->confirmQuit(nullptr));
  QCOMPARE(downloads->activeCount(), 0);
  QCOMPARE(filesInFolder(), QStringList());
  // As the program ends: the manager, the page and the profile go; nothing
  // appears afterwards either.
  downloads.reset();
  page.reset();
  profile.reset();
  QVERIFY(fence());
  QCOMPARE(filesInFolder(), QStringList());
  m_release = true;
}

void TestSaveMedia::stalledDownloadWaitsForData() {
  m_release = false;
  downloads()->saveMedia(m_page.get(), QUrl(url("/stall.mp4")), QString());
  DownloadWindow* window = downloads()->windows().value(0);
  SORVIK_WAIT_FOR(window->statusText().startsWith(QStringLiteral("已下载 64.0 KiB")), window->statusText());
  QTRY_COMPARE_WITH_TIMEOUT(window->statusText(), QStringLiteral("已下载 64.0 KiB，等待数据…"),
                            sorvik::test::kWaitTimeoutMs);
  window->findChild<QPushButton*>("cancelButton")->click();
  QTRY_COMPARE_WITH_TIMEOUT(window->state(), DownloadWindow::State::Cancelled, sorvik::test::kWaitTimeoutMs);
  m_release = true;
}

// A server that always breaks off: the engine starts over, the window says
// so, and after the bounded tries the download fails.
void TestSaveMedia::engineRestartsAreBounded() {
  setBounds({15s, 30s, 2});
  sorvik::test::RawServer cut(sorvik::test::scripts::answer(head(100000) + std::string(1000, 'x')));
  QStringList seen;
  downloads()->saveMedia(m_page.get(), QUrl(QString::fromStdString(cut.url("/works/song.mp4"))), QString());
  DownloadWindow* window = downloads()->windows().value(0);
  SORVIK_VERIFY_WAITED(waitFor(
      [&] {
        if (!seen.contains(window->statusText())) seen.append(window->statusText());
        return window->state() == DownloadWindow::State::Failed;
      },
      [&] { return sorvik::test::seenText(window->state(), seen); },
      QStringLiteral("the download's failure")));
  QVERIFY2(window->statusText().contains(QStringLiteral("重试 2 次")), qPrintable(window->statusText()));
  // Three tries were accepted; the engine's fourth request is cancelled as
  // soon as it is raised, and none follows.
  QCOMPARE(cut.connections(), 4);
  QVERIFY(fence());
  QCOMPARE(cut.connections(), 4);
  QCOMPARE(filesInFolder(), QStringList());
  Q_UNUSED(seen);
}

void TestSaveMedia::longNameDoesNotWidenTheWindow() {
  const QString title = QString(150, QChar(0x6B4C));  // 歌
  QVERIFY(!saveAndWait(url("/works/song.mp4"), title).isEmpty());
  DownloadWindow* window = downloads()->windows().value(0);
  QVERIFY(window->width() <= 420);
  QVERIFY(window->findChild<QLabel*>("nameLabel")->sizeHint().width() <= 420);
  QVERIFY(window->folderText().startsWith(QStringLiteral("保存到：")));
}

// No program that could open a folder can be found: the window says so and
// shows where the file is.
void TestSaveMedia::folderWithoutFileManagerShowsThePath() {
  const QString landed = saveAndWait(url("/works/song.mp4"), QStringLiteral("测试歌曲"));
  QCOMPARE(landed, QStringLiteral("测试歌曲.mp4"));
  DownloadWindow* window = downloads()->windows().value(0);
  const QByteArray path = qgetenv("PATH");
  qputenv("PATH", QFile::encodeName(m_folder->path()));
  QTest::mouseClick(window->findChild<QPushButton*>("openFolderButton"), Qt::LeftButton);
  qputenv("PATH", path);
  QVERIFY2(window->folderText().startsWith(QStringLiteral("找不到可以打开文件夹的程序")),
           qPrintable(window->folderText()));
  QVERIFY(window->folderText().remove(QChar(0x200B)).endsWith(QDir(m_folder->path()).filePath(landed)));
  QVERIFY(window->width() <= 420);
  // The message takes more than one line, and the window grows for it:
  // none of it lies under the progress bar.
  const auto* folder = window->findChild<QLabel*>(QStringLiteral("folderLabel"));
  QVERIFY(folder->heightForWidth(folder->width()) > folder->fontMetrics().height());
  QTRY_COMPARE_WITH_TIMEOUT(sorvik::test::messagesCut(window), QString(), sorvik::test::kWaitTimeoutMs);
}

// A name with no place to break a line, from a page's title: the path that
// names it still wraps inside the window, the window as tall as its lines.
void TestSaveMedia::aLongUnbrokenNameIsShownWhole() {
  const QString title = QString(150, u'a');
  const QString landed = saveAndWait(url("/works/song.mp4"), title);
  QCOMPARE(landed, title + QStringLiteral(".mp4"));
  DownloadWindow* window = downloads()->windows().value(0);
  const QByteArray path = qgetenv("PATH");
  qputenv("PATH", QFile::encodeName(m_folder->path()));
  QTest::mouseClick(window->findChild<QPushButton*>("openFolderButton"), Qt::LeftButton);
  qputenv("PATH", path);
  QVERIFY(window->folderText().remove(QChar(0x200B)).endsWith(QDir(m_folder->path()).filePath(landed)));
  QVERIFY(window->width() <= 420);
  QTRY_COMPARE_WITH_TIMEOUT(sorvik::test::messagesCut(window), QString(), sorvik::test::kWaitTimeoutMs);
}

void TestSaveMedia::aSongSavedBeforeIsNamed_data() {
  QTest::addColumn<QString>("before");  // what the folder holds before the second save: name, then origin
  QTest::addColumn<QString>("copy");    // the copy the window names; empty: none
  const QString song = url("/works/song.mp4");
  QTest::newRow("saved before from the same address")
      << QStringLiteral("测试歌曲.mp4\n") + song << QStringLiteral("测试歌曲.mp4");
  QTest::newRow("under a numbered name")
      << QStringLiteral("测试歌曲 (4).mp4\n") + song << QStringLiteral("测试歌曲 (4).mp4");
  QTest::newRow("a file of that name from another address")
      << QStringLiteral("测试歌曲.mp4\n") + url("/works/other.mp4") << QString();
  QTest::newRow("a file of that name that records nothing") << QStringLiteral("测试歌曲.mp4\n") << QString();
}

// "下载" of a song that the folder holds already, as the origin recorded on
// it says: saved again all the same, and the window names the copy that was
// there, with "打开文件夹" to show it while the new one downloads.
void TestSaveMedia::aSongSavedBeforeIsNamed() {
  QFETCH(QString, before);
  QFETCH(QString, copy);
  const QString existing = before.section(u'\n', 0, 0);
  const QByteArray origin = before.section(u'\n', 1).toUtf8();
  const QString existingPath = QDir(m_folder->path()).filePath(existing);
  QVERIFY(sorvik::test::writeFile(existingPath, "earlier bytes"));
  if (!origin.isEmpty())
    QCOMPARE(::setxattr(QFile::encodeName(existingPath).constData(), "user.xdg.origin.url",
                        origin.constData(), static_cast<size_t>(origin.size()), 0),
             0);

  QSignalSpy finished(downloads(), &DownloadManager::downloadFinished);
  const QPointer<sorvik::MediaDownload> download =
      downloads()->saveMedia(m_page.get(), QUrl(url("/works/song.mp4")), QStringLiteral("测试歌曲"));
  DownloadWindow* window = downloads()->windows().value(0);
  // Gone once it has ended and its look is over.
  SORVIK_WAIT_FOR(finished.size() == 1 && !download, finished.size(), window->statusText());
  QVERIFY(finished[0][1].toBool());
  QCOMPARE(QFileInfo(finished[0][0].toString()).fileName(), existing == QStringLiteral("测试歌曲.mp4")
                                                                ? QStringLiteral("测试歌曲 (1).mp4")
                                                                : QStringLiteral("测试歌曲.mp4"));
  QVERIFY(sorvik::test::readFile(existingPath) == "earlier bytes");
  const auto* note = window->findChild<QLabel*>(QStringLiteral("savedCopyLabel"));
  if (copy.isEmpty()) {
    QCOMPARE(window->savedCopyText(), QString());
    QVERIFY(!note->isVisibleTo(window));
    return;
  }
  QCOMPARE(window->savedCopyText(), QStringLiteral("下载文件夹中已有这首歌：") + copy);
  QVERIFY(note->isVisibleTo(window));
  QCOMPARE(note->text().remove(QChar(0x200B)), window->savedCopyText());
  QTRY_COMPARE_WITH_TIMEOUT(sorvik::test::messagesCut(window), QString(), sorvik::test::kWaitTimeoutMs);

  // Without a file manager, the window says where the copy is.
  auto* open = window->findChild<QPushButton*>(QStringLiteral("openFolderButton"));
  QVERIFY(open->isVisibleTo(window));
  const QByteArray path = qgetenv("PATH");
  qputenv("PATH", QFile::encodeName(m_folder->path()));
  QTest::mouseClick(open, Qt::LeftButton);
  qputenv("PATH", path);
  QVERIFY2(
      window->folderText().remove(QChar(0x200B)).endsWith(QStringLiteral("已有的这首歌在：") + existingPath),
      qPrintable(window->folderText()));
  QTRY_COMPARE_WITH_TIMEOUT(sorvik::test::messagesCut(window), QString(), sorvik::test::kWaitTimeoutMs);
}

// The profile goes while a download runs: its request is destroyed, and the
// window must not go on saying that it runs.
void TestSaveMedia::requestDroppedByTheEngineEndsAsFailed() {
  m_release = false;
  auto profile = std::make_unique<QWebEngineProfile>();
  auto page = std::make_unique<QWebEnginePage>(profile.get());
  DownloadManager downloads(profile.get(), m_folder->path());
  downloads.saveMedia(page.get(), QUrl(url("/stall.mp4")), QString());
  DownloadWindow* window = downloads.windows().value(0);
  QTRY_COMPARE_WITH_TIMEOUT(window->state(), DownloadWindow::State::Running, sorvik::test::kWaitTimeoutMs);
  page.reset();
  profile.reset();
  QTRY_COMPARE_WITH_TIMEOUT(window->state(), DownloadWindow::State::Failed, sorvik::test::kWaitTimeoutMs);
  QVERIFY2(window->statusText().contains(QStringLiteral("浏览器中止")), qPrintable(window->statusText()));
  QCOMPARE(downloads.activeCount(), 0);
  m_release = true;
  SORVIK_WAIT_FOR(filesInFolder().isEmpty(), filesInFolder());
}

SORVIK_QTEST_MAIN(TestSaveMedia)
#include "test_save_media.moc"
