// The song list of a parsed list page, through the real window on the real
// engine, headless, against a loopback site in GBK: what the list shows,
// which songs "下载所选" saves and how (named by their play pages' titles,
// whole, their origin recorded, three at a time), the songs found saved
// already, "取消" and closing the list mid-way, "只保存音频", a list over two
// pages, a thousand songs, and the failure of a play page without media.
#include <sys/xattr.h>

#include <QCheckBox>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QHeaderView>
#include <QLabel>
#include <QPushButton>
#include <QScrollBar>
#include <QTableView>
#include <QTest>
#include <QTimer>
#include <memory>
#include <string>

#include "answer_question.h"
#include "browser/download_manager.h"
#include "browser/web_browser.h"
#include "browser_session.h"
#include "file_bytes.h"
#include "list_site.h"
#include "media_reading.h"
#include "media_video.h"
#include "qt_test_main.h"
#include "wait_for.h"
#include "window/caption_label.h"
#include "window/main_window.h"
#include "window/song_list_model.h"
#include "window/song_list_window.h"
#include "window/text_field.h"

namespace sorvik {

namespace {

using test::ListSite;

// How a run of "下载所选" is stopped.
enum class Stop { CancelButton, ClosingTheList, AllDownloads };

// The extended attribute `name` of `path`, empty when it has none.
QString attributeOf(const QString& path, const char* name) {
  char value[4096];
  const ssize_t size = ::getxattr(QFile::encodeName(path).constData(), name, value, sizeof value);
  return size < 0 ? QString() : QString::fromUtf8(value, static_cast<int>(size));
}

void setAttribute(const QString& path, const char* name, const QString& value) {
  const QByteArray bytes = value.toUtf8();
  QCOMPARE(
      ::setxattr(QFile::encodeName(path).constData(), name, bytes.constData(), std::size_t(bytes.size()), 0),
      0);
}

// A song video with AAC audio, or without audio.
std::string songVideo(const std::string& audioEncoder) {
  sample::MediaRecipe recipe;
  recipe.muxer = "mp4";
  recipe.audioEncoder = audioEncoder;
  recipe.videoEncoder = "libx264";
  return sample::makeMediaFile(recipe);
}

}  // namespace

class SongListTest : public QObject {
  Q_OBJECT
 private slots:
  void initTestCase();
  void cleanupTestCase();
  void init();
  void cleanup();

  void savesTheTickedSongsOnly();
  void songsSavedAlreadyStartUnticked();
  void stoppingMidListLeavesNoPartialFile_data();
  void stoppingMidListLeavesNoPartialFile();
  void quittingWhileAListReadsAsksFirst();
  void eachSongFailsWithItsOwnReason();
  void aListOverTwoPages();
  void escapeCancelsWhileTheNextPagesAreRead();
  void audioOnlyKeepsTheAudioAlone();
  void aThousandSongsInOneView();
  void aPlayPageWithoutMediaNamesTheSongsItLinks();

 private:
  QString folder() const { return m_browser->downloadFolder(); }
  QStringList folderFiles() const {
    return QDir(folder()).entryList(QDir::Files | QDir::Hidden | QDir::System, QDir::Name);
  }
  // "解析地址" on `path` of the site, waited for; the song list it opened.
  SongListWindow* openList(const std::string& path);
  // Whether every song of `rows` shows `state`.
  static bool allShow(const SongListModel* model, const QList<int>& rows, const QString& state);
  static QStringList states(const SongListModel* model);
  static void click(SongListWindow* list, const char* buttonName);

  std::unique_ptr<ListSite> m_site;
  std::unique_ptr<test::TestSession> m_browser;
  std::unique_ptr<Form1> m_window;
};

void SongListTest::initTestCase() {
  // Loopback fetches must not go to a proxy named in the environment.
  qputenv("no_proxy", "*");
  qputenv("NO_PROXY", "*");
  m_site = std::make_unique<ListSite>(songVideo("aac"), songVideo(""));
  m_browser = std::make_unique<test::TestSession>();
}

void SongListTest::cleanupTestCase() {
  m_browser.reset();
  m_site.reset();
}

void SongListTest::init() {
  m_browser->clearDownloadFolder();
  m_window = std::make_unique<Form1>(WindowSettings{m_site->url("/home"), m_site->url("/forum")},
                                     m_browser->session());
  m_window->show();
  QTRY_COMPARE_WITH_TIMEOUT(m_window->WebBrowser1->title(), QStringLiteral("home"), test::kWaitTimeoutMs);
}

void SongListTest::cleanup() {
  m_site->release();
  m_window.reset();
  // What the engine still had to remove goes before the next test counts files.
  SORVIK_WAIT_FOR(m_browser->downloads()->activeCount() == 0, m_browser->downloads()->activeCount());
}

SongListWindow* SongListTest::openList(const std::string& path) {
  m_window->Text2->setText(m_site->url(path));
  m_window->Command5->click();
  const test::Waited parsed = test::waitFor([this] { return !m_window->isParsing(); },
                                            [this] { return test::seenText(m_window->Label4->text()); },
                                            QStringLiteral("the parse's end"));
  if (!parsed.held) qWarning("%s", qPrintable(parsed.failure));
  const QList<SongListWindow*> lists = m_window->findChildren<SongListWindow*>();
  return lists.size() == 1 ? lists.front() : nullptr;
}

bool SongListTest::allShow(const SongListModel* model, const QList<int>& rows, const QString& state) {
  return std::all_of(rows.begin(), rows.end(), [&](int row) { return model->stateText(row) == state; });
}

QStringList SongListTest::states(const SongListModel* model) {
  QStringList shown;
  for (int row = 0; row < model->rowCount(); ++row) shown << model->stateText(row);
  return shown;
}

void SongListTest::click(SongListWindow* list, const char* buttonName) {
  auto* button = list->findChild<QPushButton*>(QString::fromLatin1(buttonName));
  QVERIFY2(button && button->isEnabled(), buttonName);
  QTest::mouseClick(button, Qt::LeftButton);
}

// Five songs, two unticked: exactly the other three are saved, each whole,
// named by its play page's title (not the link's text), its origin and play
// page recorded on it, and no progress window per song; the two stay
// "等待", and the saved ones are unticked for the next round.
void SongListTest::savesTheTickedSongsOnly() {
  SongListWindow* list = openList("/list/five.html");
  QVERIFY(list);
  QVERIFY(list->isVisible());
  QCOMPARE(list->windowTitle(), QStringLiteral("本页列出 5 首歌曲"));
  QCOMPARE(list->findChild<QLabel*>(QStringLiteral("headerLabel"))->text(),
           QStringLiteral("本页列出 5 首歌曲"));
  QCOMPARE(m_window->Label4->text(), QStringLiteral("本页列出 5 首歌曲"));
  QVERIFY(!m_window->Command6->isEnabled());
  SongListModel* model = list->model();
  QCOMPARE(model->rowCount(), 5);
  const QModelIndex third = model->index(2, SongListModel::NameColumn);
  // Text from the page is shown as written; its tool tip is escaped.
  QCOMPARE(third.data().toString(), QStringLiteral("<b>第三首</b>"));
  QVERIFY(third.data(Qt::ToolTipRole).toString().contains(QStringLiteral("&lt;b&gt;第三首&lt;/b&gt;")));
  QCOMPARE(model->address(2), m_site->playPageUrl(3));
  QCOMPARE(states(model), QStringList(5, QStringLiteral("等待")));
  QCOMPARE(model->checkedCount(), 5);

  // Space on a song toggles its check box, as a click on it does.
  auto* view = list->findChild<QTableView*>(QStringLiteral("songView"));
  for (const int row : {1, 3}) {
    view->setCurrentIndex(model->index(row, SongListModel::NameColumn));
    QTest::keyClick(view, Qt::Key_Space);
  }
  QCOMPARE(model->checkedRows(), (QList<int>{0, 2, 4}));
  click(list, "downloadSelectedButton");
  // The ticks hold still while the songs are saved.
  QVERIFY(list->isSaving());
  view->setCurrentIndex(model->index(0, SongListModel::NameColumn));
  QTest::keyClick(view, Qt::Key_Space);
  QVERIFY(model->isChecked(0));
  SORVIK_WAIT_FOR(allShow(model, {0, 2, 4}, QStringLiteral("已保存")), states(model));
  QCOMPARE(states(model), (QStringList{"已保存", "等待", "已保存", "等待", "已保存"}));
  QVERIFY(model->checkedRows().isEmpty());
  QVERIFY(m_browser->downloads()->windows().isEmpty());

  QStringList expected;
  for (const int song : {1, 3, 5}) expected << ListSite::title(song) + QStringLiteral(".mp4");
  expected.sort();
  QCOMPARE(folderFiles(), expected);
  for (const int song : {1, 3, 5}) {
    const QString path = QDir(folder()).filePath(ListSite::title(song) + QStringLiteral(".mp4"));
    QVERIFY2(test::readFile(path) == QByteArray::fromStdString(ListSite::media(song)), qPrintable(path));
    QCOMPARE(attributeOf(path, "user.xdg.origin.url"), m_site->mediaUrl(song));
    QCOMPARE(attributeOf(path, "user.xdg.referrer.url"), m_site->playPageUrl(song));
  }
  // Nothing ticked: nothing to start.
  QVERIFY(!list->findChild<QPushButton*>(QStringLiteral("downloadSelectedButton"))->isEnabled());
}

// A file in the download folder whose recorded play page is a song's, however
// the address is written, marks that song "已存在" and unticked; a ".part" or
// a file of another page does not.
void SongListTest::songsSavedAlreadyStartUnticked() {
  const QDir dir(folder());
  const auto fileFrom = [&dir](const QString& name, const QString& referrer) {
    QFile file(dir.filePath(name));
    QVERIFY(file.open(QIODevice::WriteOnly));
    file.write("saved");
    file.close();
    setAttribute(file.fileName(), "user.xdg.referrer.url", referrer);
  };
  fileFrom(QStringLiteral("二.mp4"), m_site->playPageUrl(2));
  fileFrom(QStringLiteral("四.m4a"), m_site->url("/play/./id_4.html#top"));
  fileFrom(QStringLiteral("五.mp4.part"), m_site->playPageUrl(5));
  fileFrom(QStringLiteral("别处.mp4"), m_site->playPageUrl(50));

  SongListWindow* list = openList("/list/five.html");
  QVERIFY(list);
  const SongListModel* model = list->model();
  QCOMPARE(states(model), (QStringList{"等待", "已存在", "等待", "已存在", "等待"}));
  QCOMPARE(model->checkedRows(), (QList<int>{0, 2, 4}));
  // "全选" ticks them too: saving again is the user's choice.
  click(list, "selectAllButton");
  QCOMPARE(model->checkedCount(), 5);
  click(list, "selectNoneButton");
  QCOMPARE(model->checkedCount(), 0);
}

void SongListTest::stoppingMidListLeavesNoPartialFile_data() {
  QTest::addColumn<Stop>("stop");
  QTest::newRow("取消") << Stop::CancelButton;
  QTest::newRow("closing the list") << Stop::ClosingTheList;
  // As quitting and the stop signals do.
  QTest::newRow("every download of the program cancelled") << Stop::AllDownloads;
}

// Five songs whose media stall halfway: three run at once, the rest wait.
// "取消", closing the list (after its question) or the program's cancel of
// all its downloads stops the three as "取消下载" stops a download: no
// partial file stays, nothing was saved, and the songs whose turn had not
// come stay "等待", never started.
void SongListTest::stoppingMidListLeavesNoPartialFile() {
  QFETCH(Stop, stop);
  m_site->holdStalledMedia();
  SongListWindow* list = openList("/list/stalled.html");
  QVERIFY(list);
  const QPointer<SongListWindow> watched = list;
  const SongListModel* model = list->model();
  click(list, "downloadSelectedButton");
  QVERIFY(list->isSaving());
  SORVIK_WAIT_FOR(allShow(model, {0, 1, 2}, QStringLiteral("50%")), states(model));
  QCOMPARE(m_browser->downloads()->activeCount(), 3);
  QCOMPARE(states(model).mid(3), (QStringList{"等待", "等待"}));
  QCOMPARE(folderFiles().filter(QStringLiteral(".part")).size(), 3);

  if (stop == Stop::ClosingTheList) {
    // Going on is the default; then it stops.
    test::answerNextQuestion("keepDownloadingButton");
    list->close();
    QVERIFY(list->isVisible());
    QVERIFY(list->isSaving());
    test::answerNextQuestion("cancelDownloadsButton");
    list->close();
    SORVIK_WAIT_FOR(watched.isNull(), watched ? states(watched->model()) : QStringList());
  } else {
    if (stop == Stop::CancelButton)
      click(list, "cancelButton");
    else
      m_browser->downloads()->cancelAll();
    SORVIK_WAIT_FOR(!list->isSaving(), states(model));
    QCOMPARE(states(model), (QStringList{"已取消", "已取消", "已取消", "等待", "等待"}));
    // A later round may take them up again.
    QVERIFY(list->findChild<QPushButton*>(QStringLiteral("downloadSelectedButton"))->isEnabled());
    QVERIFY(!list->findChild<QPushButton*>(QStringLiteral("cancelButton"))->isEnabled());
  }
  SORVIK_WAIT_FOR(m_browser->downloads()->activeCount() == 0, m_browser->downloads()->activeCount());
  SORVIK_WAIT_FOR(folderFiles().isEmpty(), folderFiles());
  QVERIFY(!m_site->seen("/play/id_103.html"));
}

// Closing the main window while a list reads a play page, with no download
// running, asks first as for a running download; going on is the default.
void SongListTest::quittingWhileAListReadsAsksFirst() {
  m_site->holdStalledMedia();
  SongListWindow* list = openList("/list/hanging.html");
  QVERIFY(list);
  const QPointer<SongListWindow> watched = list;
  click(list, "downloadSelectedButton");
  SORVIK_WAIT_FOR(m_site->seen("/play/id_" + std::to_string(test::kHangingPageSong) + ".html"),
                  states(list->model()));
  QCOMPARE(m_browser->downloads()->activeCount(), 0);

  test::answerNextQuestion("keepDownloadingButton");
  QVERIFY(!m_window->close());
  QVERIFY(list->isSaving());

  QTimer::singleShot(0, qApp, [this] {
    test::answerNextQuestion("cancelDownloadsButton");
    m_window->close();
  });
  // Only if closing did not end the loop: fail rather than hang.
  QTimer::singleShot(30'000, qApp, [] { QCoreApplication::exit(1); });
  QCOMPARE(QCoreApplication::exec(), 0);
  // Quitting closes the list too, without another question.
  SORVIK_WAIT_FOR(watched.isNull() || !watched->isSaving(),
                  watched ? states(watched->model()) : QStringList());
}

// A song fails with the words "下载" would show: its play page's error
// answer, the download's own reason; the others are saved all the same.
void SongListTest::eachSongFailsWithItsOwnReason() {
  SongListWindow* list = openList("/list/faults.html");
  QVERIFY(list);
  const SongListModel* model = list->model();
  click(list, "downloadSelectedButton");
  SORVIK_WAIT_FOR(!list->isSaving(), states(model));
  QCOMPARE(states(model),
           (QStringList{"失败：服务器回答 HTTP 404", "失败：服务器上没有这个文件（404）", "已保存"}));
  QCOMPARE(folderFiles(), QStringList{ListSite::title(1) + QStringLiteral(".mp4")});
  // Failed songs stay ticked, for another try.
  QCOMPARE(model->checkedRows(), (QList<int>{0, 1}));
}

// The songs of the next page come after those of the first.
void SongListTest::aListOverTwoPages() {
  SongListWindow* list = openList("/list/two.html");
  QVERIFY(list);
  const SongListModel* model = list->model();
  QCOMPARE(list->windowTitle(), QStringLiteral("本页列出 4 首歌曲"));
  QStringList names;
  for (int row = 0; row < model->rowCount(); ++row) names << model->name(row);
  QCOMPARE(names, (QStringList{"第11首", "第12首", "第13首", "第14首"}));
  QCOMPARE(model->address(3), m_site->playPageUrl(14));
  QVERIFY(list->findChild<QLabel*>(QStringLiteral("noteLabel"))->isHidden());
  list->close();
  QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);

  // A next page that cannot be read leaves the songs read before, and says so.
  list = openList("/list/gone-next.html");
  QVERIFY(list);
  QCOMPARE(list->model()->rowCount(), 2);
  auto* note = list->findChild<QLabel*>(QStringLiteral("noteLabel"));
  QVERIFY(note->isVisibleTo(list));
  QCOMPARE(note->text(), QStringLiteral("第 2 页没有读取（服务器回答 HTTP 404），只列出了前 1 页的歌曲"));
}

// Esc ends the parse while it waits for a next page that never comes: no
// list opens.
void SongListTest::escapeCancelsWhileTheNextPagesAreRead() {
  m_site->holdStalledMedia();
  m_window->Text2->setText(m_site->url("/list/slow-next.html"));
  m_window->Command5->click();
  SORVIK_WAIT_FOR(m_site->seen("/list/never.html"), m_window->Label4->text());
  QVERIFY(m_window->isParsing());
  QElapsedTimer clock;
  clock.start();
  QTest::keyClick(m_window.get(), Qt::Key_Escape);
  SORVIK_WAIT_FOR(!m_window->isParsing(), m_window->Label4->text());
  QVERIFY2(clock.elapsed() < 1000, qPrintable(QString::number(clock.elapsed())));
  QCOMPARE(m_window->Label4->text(), QStringLiteral("已取消解析"));
  QVERIFY(m_window->findChildren<SongListWindow*>().isEmpty());
}

// "只保存音频": the song's audio lands beside where the video was, tagged,
// its origin recorded, and the video is gone; a video without audio stays,
// and its song says why.
void SongListTest::audioOnlyKeepsTheAudioAlone() {
  SongListWindow* list = openList("/list/audio.html");
  QVERIFY(list);
  const SongListModel* model = list->model();
  auto* audioOnly = list->findChild<QCheckBox*>(QStringLiteral("audioOnlyBox"));
  QCOMPARE(audioOnly->text(), QStringLiteral("只保存音频"));
  audioOnly->setChecked(true);
  click(list, "downloadSelectedButton");
  SORVIK_WAIT_FOR(!list->isSaving(), states(model));
  QCOMPARE(states(model), (QStringList{"已保存", "失败：文件中没有音轨（视频已保留）"}));
  const QString audioName = QStringLiteral("晨光小调 - 林小雨.m4a");
  QCOMPARE(folderFiles(),
           (QStringList{audioName, ListSite::title(test::kSilentSong) + QStringLiteral(".mp4")}));
  const QString audio = QDir(folder()).filePath(audioName);
  QVERIFY(test::audioPackets(audio.toStdString()).size() > 10);
  test::OpenedMedia read(audio.toStdString());
  QCOMPARE(QString::fromStdString(read.tag("title")), QStringLiteral("晨光小调"));
  QCOMPARE(QString::fromStdString(read.tag("artist")), QStringLiteral("林小雨"));
  QCOMPARE(attributeOf(audio, "user.xdg.origin.url"), m_site->mediaUrl(test::kAudioSong));
  QCOMPARE(attributeOf(audio, "user.xdg.referrer.url"), m_site->playPageUrl(test::kAudioSong));
}

// A thousand songs open at once in one view, which draws them: no widget per
// song. The window grows with its songs within the screen, and scrolls.
void SongListTest::aThousandSongsInOneView() {
  SongListWindow* few = openList("/list/two.html");
  QVERIFY(few);
  const int fewHeight = few->height();
  few->close();
  QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);

  QElapsedTimer clock;
  clock.start();
  SongListWindow* list = openList("/list/thousand.html");
  QVERIFY(list);
  QVERIFY2(clock.elapsed() < 10000, qPrintable(QString::number(clock.elapsed())));
  QCOMPARE(list->windowTitle(), QStringLiteral("本页列出 1000 首歌曲"));
  const SongListModel* model = list->model();
  QCOMPARE(model->rowCount(), 1000);
  QCOMPARE(model->name(999), QStringLiteral("第1999首"));
  auto* view = list->findChild<QTableView*>(QStringLiteral("songView"));
  QCOMPARE(view->model(), model);
  QVERIFY2(list->findChildren<QWidget*>().size() < 40,
           qPrintable(QString::number(list->findChildren<QWidget*>().size())));
  QVERIFY2(list->height() > fewHeight,
           qPrintable(QStringLiteral("%1 %2").arg(list->height()).arg(fewHeight)));
  QVERIFY(list->height() <= list->screen()->availableGeometry().height());
  QTRY_VERIFY_WITH_TIMEOUT(view->verticalScrollBar()->maximum() > 0, test::kWaitTimeoutMs);
  click(list, "selectNoneButton");
  QCOMPARE(model->checkedCount(), 0);
  click(list, "selectAllButton");
  QCOMPARE(model->checkedRows().size(), 1000);
}

// A play page without media is no list: it fails as before, and says how
// many songs it links to.
void SongListTest::aPlayPageWithoutMediaNamesTheSongsItLinks() {
  QVERIFY(!openList("/play/id_" + std::to_string(test::kPageWithoutMedia) + ".html"));
  QCOMPARE(m_window->Label4->text(),
           QStringLiteral("解析失败：网页中没有找到媒体地址（本页链接了 2 首歌曲）"));
  QVERIFY(!m_window->Command6->isEnabled());
}

}  // namespace sorvik

SORVIK_QTEST_MAIN(sorvik::SongListTest)
#include "test_song_list.moc"
