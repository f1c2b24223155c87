// The progress window of a completed download when the audio helper cannot
// be used: built twice, once in a folder without the helper and once beside
// a helper of another version (SORVIK_OTHER_VERSION_BESIDE). The
// window says why where the "保存音频" offer would be, a save asked for all
// the same says it too, and the video stays as it was downloaded. On the real
// engine, headless, against a loopback site.
#include <QCoreApplication>
#include <QDir>
#include <QLabel>
#include <QPushButton>
#include <QSignalSpy>
#include <QTest>
#include <QWebEnginePage>
#include <QWebEngineProfile>
#include <memory>
#include <string>

#include "browser/audio_saver.h"
#include "browser/download_manager.h"
#include "browser/download_window.h"
#include "download_folder.h"
#include "file_bytes.h"
#include "loopback_server.h"
#include "media/audio_helper_protocol.h"
#include "media_video.h"
#include "messages_shown_whole.h"
#include "qt_test_main.h"
#include "wait_for.h"

using sorvik::AudioSaver;
using sorvik::DownloadManager;
using sorvik::DownloadWindow;

namespace {

const QString kTitle = QStringLiteral("晨光小调 - 林小雨 - Sorvik示例站");

// What the window is to say, from where this program is.
QString expectedFailure() {
  const QString beside = QCoreApplication::applicationDirPath() + QStringLiteral("/sorvik-audio");
#ifdef SORVIK_OTHER_VERSION_BESIDE
  return QStringLiteral("无法启动音频程序：%1 的版本与本程序不符（音频程序 %2，程序 %3）")
      .arg(beside)
      .arg(sorvik::media::helper::kVersion + 1)
      .arg(sorvik::media::helper::kVersion);
#else
  // The package's private folder is named, not the place beside the program.
  (void)beside;
  const QString packaged = QDir::cleanPath(QCoreApplication::applicationDirPath() +
                                           QStringLiteral("/" SORVIK_AUDIO_HELPER_DIR "/sorvik-audio"));
  return QStringLiteral("无法启动音频程序：找不到 ") + packaged;
#endif
}

}  // namespace

class TestAudioHelperRefused : public QObject {
  Q_OBJECT

 private slots:
  void initTestCase();
  void cleanupTestCase();
  void theWindowSaysWhyAndKeepsTheVideo();

 private:
  sorvik::test::LoopbackServer m_server;
  std::string m_video;
  QWebEngineProfile m_profile;
  std::unique_ptr<QWebEnginePage> m_page;
};

void TestAudioHelperRefused::initTestCase() {
  sorvik::sample::MediaRecipe recipe;
  recipe.muxer = "mp4";
  recipe.audioEncoder = "aac";
  recipe.videoEncoder = "libx264";
  m_video = sorvik::sample::makeMediaFile(recipe);
  auto& http = m_server.server();
  http.Get("/play/1.html", [](const httplib::Request&, httplib::Response& res) {
    res.set_content("<html><head><title>x</title></head><body>play</body></html>", "text/html");
  });
  http.Get("/works/song.mp4", [this](const httplib::Request&, httplib::Response& res) {
    res.set_content(m_video, "video/mp4");
  });
  m_server.start();
  m_page = std::make_unique<QWebEnginePage>(&m_profile);
  QSignalSpy loaded(m_page.get(), &QWebEnginePage::loadFinished);
  m_page->load(QUrl(QString::fromStdString(m_server.url("/play/1.html"))));
  QTRY_COMPARE_WITH_TIMEOUT(loaded.size(), 1, sorvik::test::kWaitTimeoutMs);
}

void TestAudioHelperRefused::cleanupTestCase() {
  m_page.reset();
  m_server.stop();
}

void TestAudioHelperRefused::theWindowSaysWhyAndKeepsTheVideo() {
  sorvik::test::DownloadFolder folder(&m_profile);
  QVERIFY(folder.isValid());
  DownloadManager* downloads = folder.manager();
  QSignalSpy finished(downloads, &DownloadManager::downloadFinished);
  downloads->saveMedia(m_page.get(), QUrl(QString::fromStdString(m_server.url("/works/song.mp4"))), kTitle,
                       {});
  SORVIK_WAIT_FOR(finished.size() == 1, finished.size());
  DownloadWindow* window = downloads->windows().constLast();
  QCOMPARE(window->state(), DownloadWindow::State::Completed);
  auto* saver = window->findChild<AudioSaver*>();
  QVERIFY(saver);
  SORVIK_WAIT_FOR(saver->hasAudio().has_value(), window->statusText());

  const QString failure = expectedFailure();
  const auto* problem = window->findChild<QLabel*>(QStringLiteral("audioProblemLabel"));
  QVERIFY(problem->isVisibleTo(window));
  QVERIFY2(problem->text().startsWith(failure), qPrintable(problem->text()));
  // The reason names a long path: it wraps, whole.
  QTRY_COMPARE_WITH_TIMEOUT(sorvik::test::messagesCut(window), QString(), sorvik::test::kWaitTimeoutMs);
  QVERIFY(!window->findChild<QPushButton*>(QStringLiteral("saveAudioButton"))->isVisibleTo(window));
  QVERIFY(window->statusText().startsWith(QStringLiteral("下载完成")));

  // A save asked for all the same ends at once with the same reason.
  QSignalSpy saved(saver, &AudioSaver::finished);
  saver->save();
  SORVIK_WAIT_FOR(saved.size() == 1, saved.size(), window->statusText());
  QCOMPARE(saved.at(0).at(0).toBool(), false);
  QCOMPARE(saved.at(0).at(1).toBool(), false);
  QVERIFY2(saved.at(0).at(2).toString().startsWith(failure), qPrintable(saved.at(0).at(2).toString()));

  const QString videoPath = QDir(folder.path()).filePath(kTitle + QStringLiteral(".mp4"));
  QCOMPARE(folder.files(), QStringList{kTitle + QStringLiteral(".mp4")});
  QVERIFY(sorvik::test::readFile(videoPath) == QByteArray::fromStdString(m_video));
  delete window;
}

SORVIK_QTEST_MAIN(TestAudioHelperRefused)
#include "test_audio_helper_refused.moc"
