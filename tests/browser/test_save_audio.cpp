// "保存音频" in the progress window of a completed download, on the real
// engine, headless, against a loopback site serving real song videos made
// with libavcodec: the tagged audio file it writes beside the video, with
// its origin, and no offer for a file without audio, one that is not media,
// or a hostile one, which costs this process nothing: the audio helper reads
// every file.
#include <sys/xattr.h>

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QLabel>
#include <QPointer>
#include <QPushButton>
#include <QSemaphore>
#include <QSignalSpy>
#include <QTest>
#include <QWebEnginePage>
#include <QWebEngineProfile>
#include <fstream>
#include <memory>
#include <string>

#include "answer_question.h"
#include "browser/audio_saver.h"
#include "browser/download_manager.h"
#include "browser/download_window.h"
#include "download_folder.h"
#include "file_bytes.h"
#include "hostile_mp4.h"
#include "loopback_server.h"
#include "media_reading.h"
#include "media_video.h"
#include "messages_shown_whole.h"
#include "qt_test_main.h"
#include "wait_for.h"

using sorvik::AudioSaver;
using sorvik::DownloadManager;
using sorvik::DownloadWindow;
using sorvik::test::answerNextQuestion;
using sorvik::test::waitFor;

namespace {

const QString kTitle = QStringLiteral("晨光小调 - 林小雨 - Sorvik示例站");

std::string video(const std::string& audioEncoder) {
  sorvik::sample::MediaRecipe recipe;
  recipe.muxer = "mp4";
  recipe.audioEncoder = audioEncoder;
  recipe.videoEncoder = "libx264";
  return sorvik::sample::makeMediaFile(recipe);
}

// The extended attribute `name` of `path`, empty when it has none.
QString attributeOf(const QString& path, const char* name) {
  char value[4096];
  const ssize_t size = ::getxattr(path.toLocal8Bit().constData(), name, value, sizeof value);
  return size < 0 ? QString() : QString::fromUtf8(value, static_cast<int>(size));
}

// The largest resident size of this process so far (VmHWM), in bytes.
qint64 peakResidentBytes() {
  std::ifstream status("/proc/self/status");
  for (std::string line; std::getline(status, line);)
    if (line.starts_with("VmHWM:")) return std::stoll(line.substr(6)) * 1024;
  return -1;
}

// Holds the only thread of the audio saves' pool, so that a save started
// meanwhile stays queued, which the window counts as running, until release().
class PoolHold {
 public:
  PoolHold() : m_threads(AudioSaver::pool().maxThreadCount()) {
    AudioSaver::pool().setMaxThreadCount(1);
    AudioSaver::pool().start([this] {
      m_started.release();
      m_held.acquire();
    });
    m_started.acquire();
  }
  ~PoolHold() {
    release();
    AudioSaver::pool().setMaxThreadCount(m_threads);
  }
  void release() {
    if (m_released) return;
    m_released = true;
    m_held.release();
  }

 private:
  int m_threads;
  bool m_released = false;
  QSemaphore m_started;
  QSemaphore m_held;
};

}  // namespace

class TestSaveAudio : public QObject {
  Q_OBJECT

 private slots:
  void initTestCase();
  void cleanupTestCase();
  void init();
  void cleanup();

  void savesTheTaggedAudioBesideTheVideo_data();
  void savesTheTaggedAudioBesideTheVideo();
  void noOfferWithoutAudio_data();
  void noOfferWithoutAudio();
  void cancelLeavesNothingAndOffersAgain();
  void cancelEndsTheHelperAtWork();
  void closingWhileSavingAsks();

 private:
  QString url(const std::string& path) const { return QString::fromStdString(m_server.url(path)); }
  // Saves `path` of the site from the play page `playPage` (the page shown
  // when empty) and waits until its window has completed and looked at the
  // file.
  DownloadWindow* saveAndCheck(const std::string& path, const QUrl& playPage = {});

  sorvik::test::LoopbackServer m_server;
  QWebEngineProfile m_profile;
  std::unique_ptr<QWebEnginePage> m_page;
  DownloadManager* downloads() const { return m_folder->manager(); }

  std::unique_ptr<sorvik::test::DownloadFolder> m_folder;  // and its manager
};

void TestSaveAudio::initTestCase() {
  auto& http = m_server.server();
  http.Get("/play/1.html", [](const httplib::Request&, httplib::Response& res) {
    res.set_content("<html><head><title>x</title></head><body>play</body></html>", "text/html");
  });
  const auto serve = [&http](const std::string& path, std::string bytes) {
    http.Get(path, [bytes](const httplib::Request&, httplib::Response& res) {
      res.set_content(bytes, "video/mp4");
    });
  };
  serve("/works/song.mp4", video("aac"));
  serve("/works/silent.mp4", video(""));
  serve("/works/error.mp4", "<!DOCTYPE html><html><body>502 Bad Gateway</body></html>");
  namespace mp4 = sorvik::test::mp4;
  serve("/works/four-tracks.mp4", mp4::claimingFile({40'000'000, 40'000'000, 40'000'000, 40'000'000}, "1"));
  serve("/works/cmov.mp4", mp4::compressedMovieFile({89'000'000}, "1"));
  // Two million one-byte packets: seconds of the helper's work.
  serve("/works/slow.mp4", mp4::claimingFile({2'000'000}, std::string(2'000'000, 'x')));
  m_server.start();
  m_page = std::make_unique<QWebEnginePage>(&m_profile);
  QSignalSpy loaded(m_page.get(), &QWebEnginePage::loadFinished);
  m_page->load(QUrl(url("/play/1.html")));
  QTRY_COMPARE_WITH_TIMEOUT(loaded.size(), 1, sorvik::test::kWaitTimeoutMs);
}

void TestSaveAudio::cleanupTestCase() {
  m_page.reset();
  m_server.stop();
}

void TestSaveAudio::init() {
  m_folder = std::make_unique<sorvik::test::DownloadFolder>(&m_profile);
  QVERIFY(m_folder->isValid());
}

void TestSaveAudio::cleanup() {
  for (DownloadWindow* window : downloads()->windows()) delete window;
  m_folder.reset();
}

DownloadWindow* TestSaveAudio::saveAndCheck(const std::string& path, const QUrl& playPage) {
  QSignalSpy finished(downloads(), &DownloadManager::downloadFinished);
  downloads()->saveMedia(m_page.get(), QUrl(url(path)), kTitle, playPage);
  const auto failed = [](const sorvik::test::Waited& waited) {
    if (!waited.held) qWarning("%s", qPrintable(waited.failure));
    return !waited.held;
  };
  if (failed(waitFor([&] { return finished.size() == 1; },
                     [&] { return sorvik::test::seenText(finished.size()); },
                     QStringLiteral("the download's end"))))
    return nullptr;
  DownloadWindow* window = downloads()->windows().constLast();
  if (window->state() != DownloadWindow::State::Completed) return nullptr;
  const auto* saver = window->findChild<AudioSaver*>();
  if (!saver || failed(waitFor([&] { return saver->hasAudio().has_value(); },
                               [&] { return sorvik::test::seenText(window->statusText()); },
                               QStringLiteral("the look for an audio stream"))))
    return nullptr;
  return window;
}

void TestSaveAudio::savesTheTaggedAudioBesideTheVideo_data() {
  QTest::addColumn<QUrl>("playPage");  // given to saveMedia
  QTest::addColumn<QString>("comment");
  QTest::newRow("the page shown") << QUrl() << url("/play/1.html");
  QTest::newRow("a play page parsed by its address")
      << QUrl(QStringLiteral("http://127.0.0.1:9/play/typed.html"))
      << QStringLiteral("http://127.0.0.1:9/play/typed.html");
  // The tag and the attributes keep no user name or password.
  QTest::newRow("a play page with a password in its address")
      << QUrl(QStringLiteral("http://alice:S3cretPw@127.0.0.1:9/play/typed.html"))
      << QStringLiteral("http://127.0.0.1:9/play/typed.html");
}

void TestSaveAudio::savesTheTaggedAudioBesideTheVideo() {
  QFETCH(QUrl, playPage);
  QFETCH(QString, comment);
  DownloadWindow* window = saveAndCheck("/works/song.mp4", playPage);
  QVERIFY(window);
  auto* button = window->findChild<QPushButton*>(QStringLiteral("saveAudioButton"));
  QVERIFY(button->isVisibleTo(window));
  QCOMPARE(button->text(), QStringLiteral("保存音频"));
  QTest::mouseClick(button, Qt::LeftButton);
  const QString audioName = QStringLiteral("晨光小调 - 林小雨.m4a");
  QTRY_COMPARE_WITH_TIMEOUT(window->statusText(), QStringLiteral("已保存音频：") + audioName,
                            sorvik::test::kWaitTimeoutMs);
  QVERIFY(!button->isVisibleTo(window));
  QVERIFY(window->findChild<QPushButton*>(QStringLiteral("closeButton"))->isVisibleTo(window));
  QCOMPARE(QDir(m_folder->path()).entryList(QDir::Files, QDir::Name),
           (QStringList{kTitle + QStringLiteral(".mp4"), audioName}));

  const QDir dir(m_folder->path());
  const std::filesystem::path audio = dir.filePath(audioName).toStdString();
  const auto packets = sorvik::test::audioPackets(audio);
  QVERIFY(packets.size() > 10);
  QVERIFY(packets == sorvik::test::audioPackets(dir.filePath(kTitle + ".mp4").toStdString()));
  sorvik::test::OpenedMedia read(audio);
  QCOMPARE(QString::fromStdString(read.tag("title")), QStringLiteral("晨光小调"));
  QCOMPARE(QString::fromStdString(read.tag("artist")), QStringLiteral("林小雨"));
  QCOMPARE(QString::fromStdString(read.tag("comment")), comment);
  QCOMPARE(read.coverSize(), std::make_pair(160, 120));
  const QString audioPath = dir.filePath(audioName);
  QCOMPARE(attributeOf(audioPath, "user.xdg.origin.url"), url("/works/song.mp4"));
  QCOMPARE(attributeOf(audioPath, "user.xdg.referrer.url"), comment);
  QVERIFY(!sorvik::test::readFile(audioPath).contains("S3cretPw"));
}

void TestSaveAudio::noOfferWithoutAudio_data() {
  QTest::addColumn<QString>("path");
  QTest::addColumn<QString>("reason");  // where the offer would be: the whole text, or how it starts (…)
  QTest::newRow("a video without audio")
      << QStringLiteral("/works/silent.mp4") << QStringLiteral("文件中没有音轨");
  QTest::newRow("an error page named .mp4")
      << QStringLiteral("/works/error.mp4") << QStringLiteral("这不是媒体文件");
  // Read here, these would take gigabytes: the index of 160 M samples, or
  // of 89 M hidden in a compressed movie box.
  QTest::newRow("four tracks claiming 40 M samples each")
      << QStringLiteral("/works/four-tracks.mp4") << QStringLiteral("无法读取媒体文件：…");
#if !defined(__SANITIZE_ADDRESS__)
  // Only the bound on the helper's memory ends this one, and a helper built
  // with AddressSanitizer (which reserves terabytes for its shadow) has none.
  QTest::newRow("a cmov hiding 89 M samples")
      << QStringLiteral("/works/cmov.mp4") << QStringLiteral("无法读取媒体文件：…");
#endif
}

void TestSaveAudio::noOfferWithoutAudio() {
  QFETCH(QString, path);
  QFETCH(QString, reason);
  DownloadWindow* window = saveAndCheck(path.toStdString());
  QVERIFY(window);
  QVERIFY(!window->findChild<QPushButton*>(QStringLiteral("saveAudioButton"))->isVisibleTo(window));
  // Why there is no offer, where it would be, whole.
  const auto* why = window->findChild<QLabel*>(QStringLiteral("audioProblemLabel"));
  QVERIFY(why->isVisibleTo(window));
  const QString shown = why->text().remove(QChar(0x200B));
  if (reason.endsWith(u'…'))
    QVERIFY2(shown.startsWith(reason.chopped(1)) && shown.size() > reason.size(), qPrintable(shown));
  else
    QCOMPARE(shown, reason);
  QTRY_COMPARE_WITH_TIMEOUT(sorvik::test::messagesCut(window), QString(), sorvik::test::kWaitTimeoutMs);
  QVERIFY(window->statusText().startsWith(QStringLiteral("下载完成")));
  QCOMPARE(QDir(m_folder->path()).entryList(QDir::Files | QDir::Hidden).size(), 1);
  QVERIFY2(peakResidentBytes() < (qint64{1} << 30), qPrintable(QString::number(peakResidentBytes())));
}

void TestSaveAudio::cancelLeavesNothingAndOffersAgain() {
  DownloadWindow* window = saveAndCheck("/works/song.mp4");
  QVERIFY(window);
  auto* saveButton = window->findChild<QPushButton*>(QStringLiteral("saveAudioButton"));
  auto* cancelButton = window->findChild<QPushButton*>(QStringLiteral("cancelButton"));
  PoolHold hold;
  QTest::mouseClick(saveButton, Qt::LeftButton);
  QVERIFY(window->isSavingAudio());
  QCOMPARE(window->statusText(), QStringLiteral("正在保存音频…"));
  QVERIFY(cancelButton->isVisibleTo(window));
  QTest::mouseClick(cancelButton, Qt::LeftButton);
  hold.release();
  QTRY_COMPARE_WITH_TIMEOUT(window->statusText(), QStringLiteral("已取消保存音频"),
                            sorvik::test::kWaitTimeoutMs);
  QVERIFY(saveButton->isVisibleTo(window));
  QCOMPARE(QDir(m_folder->path()).entryList(QDir::Files | QDir::Hidden), QStringList{kTitle + ".mp4"});
}

// "取消" while the helper copies a file of seconds' work ends the helper at
// once: the save ends as cancelled within a second, its ".part" gone.
void TestSaveAudio::cancelEndsTheHelperAtWork() {
  DownloadWindow* window = saveAndCheck("/works/slow.mp4");
  QVERIFY(window);
  auto* saveButton = window->findChild<QPushButton*>(QStringLiteral("saveAudioButton"));
  QVERIFY(saveButton->isVisibleTo(window));
  QTest::mouseClick(saveButton, Qt::LeftButton);
  const QDir folder(m_folder->path());
  const auto parts = [&folder] { return folder.entryList({QStringLiteral("*.part")}, QDir::Files); };
  SORVIK_WAIT_FOR(!parts().isEmpty(), folder.entryList(QDir::Files), window->statusText());
  const QElapsedTimer cancelled = [] {
    QElapsedTimer clock;
    clock.start();
    return clock;
  }();
  QTest::mouseClick(window->findChild<QPushButton*>(QStringLiteral("cancelButton")), Qt::LeftButton);
  SORVIK_WAIT_FOR(window->statusText() == QStringLiteral("已取消保存音频"), window->statusText());
  QVERIFY2(cancelled.elapsed() < 1000, qPrintable(QString::number(cancelled.elapsed())));
  QCOMPARE(folder.entryList(QDir::Files | QDir::Hidden), QStringList{kTitle + ".mp4"});
}

void TestSaveAudio::closingWhileSavingAsks() {
  DownloadWindow* window = saveAndCheck("/works/song.mp4");
  QVERIFY(window);
  const QPointer<DownloadWindow> watched = window;
  PoolHold hold;
  QTest::mouseClick(window->findChild<QPushButton*>(QStringLiteral("saveAudioButton")), Qt::LeftButton);

  // Going on is the default: the window stays and the save goes on.
  answerNextQuestion("keepDownloadingButton");
  window->close();
  // A close that went ahead would have deleted the window by now.
  QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
  QVERIFY(watched);
  QVERIFY(window->isSavingAudio());

  answerNextQuestion("cancelDownloadsButton");
  window->close();
  hold.release();
  SORVIK_WAIT_FOR(watched.isNull(), watched ? watched->statusText() : QString());
  QCOMPARE(QDir(m_folder->path()).entryList(QDir::Files | QDir::Hidden), QStringList{kTitle + ".mp4"});
}

SORVIK_QTEST_MAIN(TestSaveAudio)
#include "test_save_audio.moc"
