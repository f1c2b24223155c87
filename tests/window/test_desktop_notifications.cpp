// Desktop notifications of the savings that end while the user is in another
// program, on the real engine, headless, with the real window, against a
// notification server of the test's own on a private session bus (a
// dbus-daemon of its own): what the server receives, when it receives
// nothing, what the notification's action does, and that without a bus, or
// with one that never answers, nothing fails and nothing waits.
#include <QApplication>
#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QDBusMessage>
#include <QDesktopServices>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QLocalServer>
#include <QLocalSocket>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>
#include <QVariantMap>
#include <QWebEngineProfile>
#include <atomic>
#include <chrono>
#include <memory>
#include <string>
#include <thread>

#include "browser/audio_saver.h"
#include "browser/download_manager.h"
#include "browser/download_notices.h"
#include "browser/download_window.h"
#include "browser/web_browser.h"
#include "desktop/desktop_notifications.h"
#include "desktop/program_identity.h"
#include "download_folder.h"
#include "loopback_server.h"
#include "media_video.h"
#include "qt_test_main.h"
#include "session_bus.h"
#include "wait_for.h"
#include "window/browser_cookies.h"
#include "window/main_window.h"

namespace sorvik {

namespace {

const QString kPath = QStringLiteral("/org/freedesktop/Notifications");
const QString kInterface = QStringLiteral("org.freedesktop.Notifications");
const QString kServerConnection = QStringLiteral("notification-server");
const QString kProgramConnection = QStringLiteral("program");

const QStringList kFullServer = {QStringLiteral("actions"), QStringLiteral("body"),
                                 QStringLiteral("body-markup")};
const QStringList kOpenFolderAction = {QStringLiteral("open-folder"), QStringLiteral("打开文件夹")};
const QString kFence = QStringLiteral("fence");

// One Notify as the server received it.
struct Notified {
  QString appName;
  uint replacesId = 0;
  QString appIcon;
  QString summary;
  QString body;
  QStringList actions;
  QVariantMap hints;
  int expireTimeout = 0;
  uint id = 0;
};

std::string songVideo() {
  sample::MediaRecipe recipe;
  recipe.muxer = "mp4";
  recipe.audioEncoder = "aac";
  recipe.videoEncoder = "libx264";
  return sample::makeMediaFile(recipe);
}

}  // namespace

// A notification server as freedesktop.org's protocol describes one, on a
// connection of its own: GetCapabilities answers what the test sets, each
// Notify is noted and given the next id, and invokeAction sends the signals
// that a server sends when the user clicks an action.
class NotificationServer : public QObject {
  Q_OBJECT
  Q_CLASSINFO("D-Bus Interface", "org.freedesktop.Notifications")
 public:
  explicit NotificationServer(const QString& address)
      : m_bus(QDBusConnection::connectToBus(address, kServerConnection)) {}
  ~NotificationServer() override { QDBusConnection::disconnectFromBus(kServerConnection); }

  bool start() {
    return m_bus.isConnected() && m_bus.registerObject(kPath, this, QDBusConnection::ExportAllSlots) &&
           m_bus.registerService(QStringLiteral("org.freedesktop.Notifications"));
  }

  // ActionInvoked; then, as a server closes a notification whose action
  // the user clicked, NotificationClosed (2: dismissed by the user).
  void invokeAction(uint id, const QString& key, bool thenClose = true) {
    m_bus.send(QDBusMessage::createSignal(kPath, kInterface, QStringLiteral("ActionInvoked")) << id << key);
    if (thenClose)
      m_bus.send(QDBusMessage::createSignal(kPath, kInterface, QStringLiteral("NotificationClosed"))
                 << id << uint(2));
  }

  // A signal of no meaning: once the program's connection has handed it on,
  // it has handed on every signal the server sent before.
  void sendBarrier() { m_bus.send(QDBusMessage::createSignal(kPath, kInterface, QStringLiteral("Barrier"))); }

  QStringList capabilities = kFullServer;
  QList<Notified> received;

 public slots:
  QStringList GetCapabilities() { return capabilities; }
  uint Notify(const QString& appName, uint replacesId, const QString& appIcon, const QString& summary,
              const QString& body, const QStringList& actions, const QVariantMap& hints, int expireTimeout) {
    received.append({appName, replacesId, appIcon, summary, body, actions, hints, expireTimeout, ++m_lastId});
    return m_lastId;
  }
  void CloseNotification(uint id) {
    m_bus.send(QDBusMessage::createSignal(kPath, kInterface, QStringLiteral("NotificationClosed"))
               << id << uint(3));
  }
  QString GetServerInformation(QString& vendor, QString& version, QString& specVersion) {
    vendor = QStringLiteral("sorvik tests");
    version = QStringLiteral("1");
    specVersion = QStringLiteral("1.2");
    return QStringLiteral("test server");
  }

 private:
  QDBusConnection m_bus;
  uint m_lastId = 0;
};

class DesktopNotificationsTest : public QObject {
  Q_OBJECT
 public slots:
  // QDesktopServices hands every file address here (setUrlHandler), the
  // folders that "打开文件夹" opens included.
  void opened(const QUrl& url) { m_opened.append(url); }
  void barrierPassed() { ++m_barriers; }

 private slots:
  void initTestCase();
  void cleanupTestCase();
  void init();
  void cleanup();

  void endsWhileAwayAreToldOnce_data();
  void endsWhileAwayAreToldOnce();
  void noticeOnlyWhileAway_data();
  void noticeOnlyWhileAway();
  void theActionOpensTheFolderAsTheProgressWindowDoes();
  void aListIsToldOnceForAllItsSongs();
  void audioSavesWhileAwayAreTold_data();
  void audioSavesWhileAwayAreTold();
  void withoutABusNothingFailsNorWaits_data();
  void withoutABusNothingFailsNorWaits();

 private:
  QString url(const std::string& path) const { return QString::fromStdString(m_site.url(path)); }
  DownloadManager* downloads() const { return m_folder->manager(); }
  QString folder() const { return downloads()->directory(); }
  // Starts saving `path` of the site, titled `title`; its answer waits
  // until finish(). Returns the download's progress window once it is the
  // active window, as a new window is.
  DownloadWindow* startDownload(const std::string& path, const QString& title);
  test::Waited finish(DownloadWindow* window);
  // The user goes to another program: no window of this one is active.
  void leaveTheProgram();
  // What the server received, once a notification sent after them all has
  // arrived (the calls of one connection arrive in order); the fences left out.
  QList<Notified> receivedBeforeAFence();
  // Returns once the program has handled the signals the server sent so far.
  test::Waited serverSignalsHandled();

  test::LoopbackServer m_site;
  std::atomic<bool> m_release{false};
  std::string m_video;
  std::unique_ptr<test::PrivateSessionBus> m_bus;
  std::unique_ptr<NotificationServer> m_server;
  QWebEngineProfile m_profile;
  std::unique_ptr<BrowserCookies> m_cookies;
  QTemporaryDir m_root;
  std::unique_ptr<test::DownloadFolder> m_folder;
  std::unique_ptr<DesktopNotifications> m_notifications;
  std::unique_ptr<DownloadNotices> m_notices;
  std::unique_ptr<Form1> m_window;
  QList<QUrl> m_opened;
  int m_barriers = 0;
};

void DesktopNotificationsTest::initTestCase() {
  qputenv("no_proxy", "*");
  m_video = songVideo();
  auto& http = m_site.server();
  http.Get("/home", [](const httplib::Request&, httplib::Response& res) {
    res.set_content("<!DOCTYPE html><title>home</title>", "text/html");
  });
  const auto held = [this] {
    while (!m_release) std::this_thread::sleep_for(std::chrono::milliseconds(5));
  };
  http.Get("/works/song.mp4", [this, held](const httplib::Request&, httplib::Response& res) {
    held();
    res.set_content(m_video, "video/mp4");
  });
  http.Get("/works/gone.mp4", [held](const httplib::Request&, httplib::Response& res) {
    held();
    res.status = 404;
    res.set_content("<html>Not Found</html>", "text/html");
  });
  m_site.start();

  m_bus = std::make_unique<test::PrivateSessionBus>();
  const QString address = m_bus->address();
  QVERIFY2(!address.isEmpty(), "dbus-daemon did not start");
  m_server = std::make_unique<NotificationServer>(address);
  QVERIFY(m_server->start());
  m_notifications = std::make_unique<DesktopNotifications>(programName(), desktopEntryId(), [address] {
    return QDBusConnection::connectToBus(address, kProgramConnection);
  });
  QVERIFY(QDBusConnection::connectToBus(address, kProgramConnection)
              .connect(QString(), kPath, kInterface, QStringLiteral("Barrier"), this, SLOT(barrierPassed())));

  m_cookies = std::make_unique<BrowserCookies>(&m_profile);
  // A folder whose name looks like markup, as a server that reads markup
  // must not take it.
  QVERIFY(m_root.isValid());
  const QString markupFolder = m_root.filePath(QStringLiteral("<b>歌</b> & 曲"));
  QVERIFY(QDir().mkpath(markupFolder));
  m_folder = std::make_unique<test::DownloadFolder>(&m_profile);
  m_folder->renew({}, markupFolder);
  m_notices = std::make_unique<DownloadNotices>(downloads(), m_notifications.get());
  QDesktopServices::setUrlHandler(QStringLiteral("file"), this, "opened");
}

void DesktopNotificationsTest::cleanupTestCase() {
  QDesktopServices::unsetUrlHandler(QStringLiteral("file"));
  m_notices.reset();
  m_folder.reset();
  m_notifications.reset();
  m_server.reset();
  QDBusConnection::disconnectFromBus(kProgramConnection);
  m_bus.reset();
  m_release = true;
  m_site.stop();
}

void DesktopNotificationsTest::init() {
  m_server->capabilities = kFullServer;
  m_server->received.clear();
  m_opened.clear();
  m_window = std::make_unique<Form1>(WindowSettings{url("/home"), url("/forum")},
                                     BrowserSession{&m_profile, m_cookies.get(), downloads()});
  m_window->show();
  QTRY_COMPARE_WITH_TIMEOUT(m_window->WebBrowser1->title(), QStringLiteral("home"), test::kWaitTimeoutMs);
}

void DesktopNotificationsTest::cleanup() {
  m_release = true;
  for (DownloadWindow* window : downloads()->windows()) delete window;
  m_window.reset();
  for (const QString& name : QDir(folder()).entryList(QDir::Files | QDir::Hidden))
    QFile::remove(QDir(folder()).filePath(name));
}

DownloadWindow* DesktopNotificationsTest::startDownload(const std::string& path, const QString& title) {
  m_release = false;
  downloads()->saveMedia(m_window->WebBrowser1->page(), QUrl(url(path)), title);
  DownloadWindow* window = downloads()->windows().constLast();
  const test::Waited active =
      test::waitFor([&] { return QApplication::activeWindow() == window; },
                    [&] { return test::seenText(QApplication::activeWindow() != nullptr); },
                    QStringLiteral("the progress window to be active"));
  if (!active.held) qWarning("%s", qPrintable(active.failure));
  return window;
}

test::Waited DesktopNotificationsTest::finish(DownloadWindow* window) {
  m_release = true;
  return test::waitFor([&] { return !window->isActive(); },
                       [&] { return test::seenText(window->statusText()); },
                       QStringLiteral("the download's end"));
}

void DesktopNotificationsTest::leaveTheProgram() {
  QApplication::setActiveWindow(nullptr);
  QVERIFY(!programIsActive());
}

QList<Notified> DesktopNotificationsTest::receivedBeforeAFence() {
  m_notifications->show({kFence, QString(), QString(), QString(), QString()});
  const test::Waited fenced = test::waitFor(
      [&] { return !m_server->received.isEmpty() && m_server->received.constLast().summary == kFence; },
      [&] { return test::seenText(int(m_server->received.size())); }, QStringLiteral("the fence"));
  if (!fenced.held) {
    qWarning("%s", qPrintable(fenced.failure));
    return {};
  }
  QList<Notified> before;
  for (const Notified& notified : std::as_const(m_server->received))
    if (notified.summary != kFence) before.append(notified);
  return before;
}

test::Waited DesktopNotificationsTest::serverSignalsHandled() {
  const int passed = m_barriers;
  m_server->sendBarrier();
  return test::waitFor([&] { return m_barriers > passed; }, [&] { return test::seenText(m_barriers); },
                       QStringLiteral("the barrier signal"));
}

void DesktopNotificationsTest::endsWhileAwayAreToldOnce_data() {
  QTest::addColumn<QString>("path");
  QTest::addColumn<QString>("title");
  QTest::addColumn<QStringList>("capabilities");  // the server's
  QTest::addColumn<bool>("saved");
  QTest::addColumn<QString>("summary");
  QTest::addColumn<QString>("category");
  QTest::addColumn<QStringList>("actions");
  const QString name = QStringLiteral("晨光小调 & 林小雨.mp4");
  QTest::newRow("saved, to a server with actions and markup")
      << QStringLiteral("/works/song.mp4") << QStringLiteral("晨光小调 & 林小雨") << kFullServer << true
      << QStringLiteral("已保存“%1”").arg(name) << QStringLiteral("transfer.complete") << kOpenFolderAction;
  QTest::newRow("saved, to a server without actions or markup")
      << QStringLiteral("/works/song.mp4") << QStringLiteral("晨光小调 & 林小雨") << QStringList{"body"}
      << true << QStringLiteral("已保存“%1”").arg(name) << QStringLiteral("transfer.complete")
      << QStringList{};
  // A failed download leaves no file: its notification offers no folder.
  QTest::newRow("failed") << QStringLiteral("/works/gone.mp4") << QStringLiteral("不在了") << kFullServer
                          << false << QStringLiteral("下载失败：不在了.mp4")
                          << QStringLiteral("transfer.error") << QStringList{};
}

// A download that ends while the user is in another program: the server
// receives one Notify that names the program, its desktop entry and the
// file, says how it ended, and escapes the body only for a server that
// reads markup in it.
void DesktopNotificationsTest::endsWhileAwayAreToldOnce() {
  QFETCH(QString, path);
  QFETCH(QString, title);
  QFETCH(QStringList, capabilities);
  QFETCH(bool, saved);
  QFETCH(QString, summary);
  QFETCH(QString, category);
  QFETCH(QStringList, actions);
  m_server->capabilities = capabilities;

  DownloadWindow* window = startDownload(path.toStdString(), title);
  leaveTheProgram();
  SORVIK_VERIFY_WAITED(finish(window));
  QCOMPARE(window->state(), saved ? DownloadWindow::State::Completed : DownloadWindow::State::Failed);
  const QList<Notified> received = receivedBeforeAFence();
  QCOMPARE(received.size(), 1);
  const Notified& notified = received.first();
  QCOMPARE(notified.appName, QStringLiteral("Sorvik下载工具"));
  QCOMPARE(notified.replacesId, 0u);
  QCOMPARE(notified.summary, summary);
  // The words of the progress window: where the file is, or why it failed.
  const QString body = saved ? QStringLiteral("文件在：") + QDir(folder()).filePath(window->fileName())
                             : window->statusText().section(QStringLiteral("下载失败："), 1);
  QVERIFY2(!body.isEmpty(), qPrintable(window->statusText()));
  QCOMPARE(notified.body, capabilities.contains("body-markup") ? body.toHtmlEscaped() : body);
  QCOMPARE(notified.actions, actions);
  // The desktop entry is the installed .desktop file's name.
  QCOMPARE(notified.hints.value(QStringLiteral("desktop-entry")).toString(),
           QFileInfo(QStringLiteral(SORVIK_DESKTOP_FILE)).completeBaseName());
  QCOMPARE(notified.hints.value(QStringLiteral("category")).toString(), category);
  QCOMPARE(notified.expireTimeout, -1);
}

void DesktopNotificationsTest::noticeOnlyWhileAway_data() {
  QTest::addColumn<QString>("active");  // which window is active as the download ends
  QTest::addColumn<bool>("cancel");
  QTest::newRow("the main window active") << QStringLiteral("main") << false;
  QTest::newRow("the progress window active") << QStringLiteral("progress") << false;
  QTest::newRow("cancelled while away") << QString() << true;
}

// While a window of the program is active its progress window says how the
// download ended; a cancel is the user's own doing: no notification.
void DesktopNotificationsTest::noticeOnlyWhileAway() {
  QFETCH(QString, active);
  QFETCH(bool, cancel);
  DownloadWindow* window = startDownload("/works/song.mp4", QStringLiteral("歌"));
  if (active == QLatin1String("main")) {
    m_window->activateWindow();
    QTRY_COMPARE_WITH_TIMEOUT(QApplication::activeWindow(), m_window.get(), test::kWaitTimeoutMs);
  } else if (active.isEmpty()) {
    leaveTheProgram();
  }
  if (cancel) {
    window->findChild<QPushButton*>(QStringLiteral("cancelButton"))->click();
    QTRY_COMPARE_WITH_TIMEOUT(window->state(), DownloadWindow::State::Cancelled, test::kWaitTimeoutMs);
  } else {
    SORVIK_VERIFY_WAITED(finish(window));
    QCOMPARE(window->state(), DownloadWindow::State::Completed);
  }
  QCOMPARE(receivedBeforeAFence().size(), 0);
}

// The action of a saved file's notification opens its folder the way the
// progress window's "打开文件夹" does; an action of another notification,
// another key, or the same signal from another client than the server opens
// nothing.
void DesktopNotificationsTest::theActionOpensTheFolderAsTheProgressWindowDoes() {
  DownloadWindow* window = startDownload("/works/song.mp4", QStringLiteral("歌"));
  leaveTheProgram();
  SORVIK_VERIFY_WAITED(finish(window));
  const QList<Notified> received = receivedBeforeAFence();
  QCOMPARE(received.size(), 1);
  const uint id = received.first().id;

  QDBusConnection other = QDBusConnection::connectToBus(m_bus->address(), QStringLiteral("other"));
  other.send(QDBusMessage::createSignal(kPath, kInterface, QStringLiteral("ActionInvoked"))
             << id << QStringLiteral("open-folder"));
  // A round trip through the bus: the forged signal has been passed on before
  // the server's that follow.
  QVERIFY(other.interface()->isServiceRegistered(QStringLiteral("org.freedesktop.Notifications")));
  QDBusConnection::disconnectFromBus(QStringLiteral("other"));
  m_server->invokeAction(id + 100, QStringLiteral("open-folder"), false);
  m_server->invokeAction(id, QStringLiteral("other"), false);
  m_server->invokeAction(id, QStringLiteral("open-folder"));
  QTRY_COMPARE_WITH_TIMEOUT(m_opened.size(), 1, test::kWaitTimeoutMs);
  QCOMPARE(m_opened.first(), QUrl::fromLocalFile(folder()));

  window->findChild<QPushButton*>(QStringLiteral("openFolderButton"))->click();
  QCOMPARE(m_opened.size(), 2);
  QCOMPARE(m_opened.last(), m_opened.first());
  // The server closed the notification: its action is gone with it.
  m_server->invokeAction(id, QStringLiteral("open-folder"));
  SORVIK_VERIFY_WAITED(serverSignalsHandled());
  QCOMPARE(m_opened.size(), 2);
}

// The songs of a list download without progress windows: none of them is
// told on its own, and the list's run is told once.
void DesktopNotificationsTest::aListIsToldOnceForAllItsSongs() {
  leaveTheProgram();
  m_release = true;
  QList<MediaDownload*> songs;
  for (const QString& title : {QStringLiteral("一"), QStringLiteral("二")})
    songs.append(downloads()->saveMedia(m_window->WebBrowser1->page(), QUrl(url("/works/song.mp4")), title,
                                        {}, MediaDownload::ProgressWindow::None));
  QTRY_COMPARE_WITH_TIMEOUT(downloads()->activeCount(), 0, test::kWaitTimeoutMs);
  QCOMPARE(receivedBeforeAFence().size(), 0);

  m_server->received.clear();
  SaveEnd saved;
  saved.kind = SaveEnd::Kind::List;
  saved.outcome = SaveEnd::Outcome::Saved;
  saved.folder = folder();
  saved.savedSongs = 2;
  downloads()->reportListEnd(saved);
  SaveEnd failed = saved;
  failed.outcome = SaveEnd::Outcome::Failed;
  failed.savedSongs = 1;
  failed.failedSongs = 1;
  downloads()->reportListEnd(failed);
  SaveEnd stopped = saved;
  stopped.outcome = SaveEnd::Outcome::Cancelled;
  downloads()->reportListEnd(stopped);

  const QList<Notified> received = receivedBeforeAFence();
  QCOMPARE(received.size(), 2);
  QCOMPARE(received[0].summary, QStringLiteral("已保存 2 首歌曲"));
  // The server reads markup: the folder's name is escaped.
  QCOMPARE(received[0].body,
           (QStringLiteral("文件在：") + QDir::toNativeSeparators(folder())).toHtmlEscaped());
  QCOMPARE(received[0].actions, kOpenFolderAction);
  QCOMPARE(received[0].hints.value(QStringLiteral("category")).toString(),
           QStringLiteral("transfer.complete"));
  QCOMPARE(received[1].summary, QStringLiteral("1 首歌曲没能保存"));
  QCOMPARE(received[1].hints.value(QStringLiteral("category")).toString(), QStringLiteral("transfer.error"));
  QCOMPARE(received[1].actions, QStringList{});
}

void DesktopNotificationsTest::audioSavesWhileAwayAreTold_data() {
  QTest::addColumn<bool>("saved");
  QTest::newRow("saved") << true;
  QTest::newRow("failed: the video is no media file any more") << false;
}

// "保存音频" that ends while the user is in another program: one
// notification, named after the audio file, or after the video when the
// save failed, with the progress window's reason.
void DesktopNotificationsTest::audioSavesWhileAwayAreTold() {
  QFETCH(bool, saved);
  const QString title = QStringLiteral("晨光小调 - 林小雨 - Sorvik示例站");
  DownloadWindow* window = startDownload("/works/song.mp4", title);
  SORVIK_VERIFY_WAITED(finish(window));  // the progress window active: nothing to tell
  const auto* saver = window->findChild<AudioSaver*>();
  QVERIFY(saver);
  QTRY_VERIFY_WITH_TIMEOUT(saver->hasAudio().has_value(), test::kWaitTimeoutMs);
  QVERIFY(*saver->hasAudio());
  const QString video = QDir(folder()).filePath(title + QStringLiteral(".mp4"));
  if (!saved) {
    QFile file(video);
    QVERIFY(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
    file.write("<!DOCTYPE html><html><body>502 Bad Gateway</body></html>");
  }
  leaveTheProgram();
  window->findChild<QPushButton*>(QStringLiteral("saveAudioButton"))->click();
  // The window shows how the save ended as it reports the end.
  SORVIK_WAIT_FOR(
      !window->isSavingAudio() && !window->statusText().startsWith(QStringLiteral("正在保存音频")),
      window->statusText());

  const QList<Notified> received = receivedBeforeAFence();
  QCOMPARE(received.size(), 1);
  const Notified& notified = received.first();
  const QString audio = QStringLiteral("晨光小调 - 林小雨.m4a");
  if (saved) {
    QCOMPARE(window->statusText(), QStringLiteral("已保存音频：") + audio);
    QCOMPARE(notified.summary, QStringLiteral("已保存“%1”").arg(audio));
    QCOMPARE(notified.body, (QStringLiteral("文件在：") + QDir(folder()).filePath(audio)).toHtmlEscaped());
    QCOMPARE(notified.actions, kOpenFolderAction);
    QCOMPARE(notified.hints.value(QStringLiteral("category")).toString(),
             QStringLiteral("transfer.complete"));
  } else {
    QCOMPARE(notified.summary, QStringLiteral("保存音频失败：%1.mp4").arg(title));
    QCOMPARE(notified.body, window->statusText().toHtmlEscaped());
    QCOMPARE(notified.actions, QStringList());
    QCOMPARE(notified.hints.value(QStringLiteral("category")).toString(), QStringLiteral("transfer.error"));
  }
}

void DesktopNotificationsTest::withoutABusNothingFailsNorWaits_data() {
  QTest::addColumn<bool>("silentBus");
  // DBUS_SESSION_BUS_ADDRESS names no socket (the test's environment).
  QTest::newRow("no session bus") << false;
  // A socket that takes the connection and never says a word.
  QTest::newRow("a bus that never answers") << true;
}

// The program's notifications without a bus to send them to: the download
// ends as it would, and the window's thread goes on while the connection
// is tried.
void DesktopNotificationsTest::withoutABusNothingFailsNorWaits() {
  QFETCH(bool, silentBus);
  QLocalServer silent;
  DesktopNotifications::BusConnector connectBus;  // the session bus
  if (silentBus) {
    QVERIFY(silent.listen(m_root.filePath(QStringLiteral("silent-bus"))));
    const QString address = QStringLiteral("unix:path=") + silent.fullServerName();
    connectBus = [address] { return QDBusConnection::connectToBus(address, QStringLiteral("silent")); };
  }
  DesktopNotifications notifications(programName(), desktopEntryId(), connectBus);
  m_notices = std::make_unique<DownloadNotices>(downloads(), &notifications);

  DownloadWindow* window = startDownload("/works/song.mp4", QStringLiteral("歌"));
  leaveTheProgram();
  int ticks = 0;
  QTimer clock;
  connect(&clock, &QTimer::timeout, [&ticks] { ++ticks; });
  clock.start(10);
  SORVIK_VERIFY_WAITED(finish(window));
  QCOMPARE(window->state(), DownloadWindow::State::Completed);
  QCOMPARE(window->statusText().left(4), QStringLiteral("下载完成"));
  QVERIFY(QFileInfo::exists(QDir(folder()).filePath(QStringLiteral("歌.mp4"))));
  // The clock goes on after the end, while a connection to the silent bus
  // still waits for its answer.
  const int atTheEnd = ticks;
  SORVIK_VERIFY_WAITED(test::waitFor([&] { return ticks > atTheEnd + 5; },
                                     [&] { return test::seenText(ticks); },
                                     QStringLiteral("the clock after the end"), 5000));

  m_notices = std::make_unique<DownloadNotices>(downloads(), m_notifications.get());
  // The silent bus closes: the connection that waits for it fails now.
  silent.close();
  for (QLocalSocket* socket : silent.findChildren<QLocalSocket*>()) socket->abort();
  QDBusConnection::disconnectFromBus(QStringLiteral("silent"));
}

}  // namespace sorvik

SORVIK_QTEST_MAIN(sorvik::DesktopNotificationsTest)
#include "test_desktop_notifications.moc"
