// The parse commands and the download command on the real engine, headless,
// against a loopback site whose play pages are GBK, as the real site's are:
// what a parse keeps and shows, what its fetch sends, what a failure leaves
// alone, and which media addresses "下载" saves.
#include <QApplication>
#include <QComboBox>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QLoggingCategory>
#include <QMessageBox>
#include <QMouseEvent>
#include <QMutex>
#include <QNetworkCookie>
#include <QPushButton>
#include <QSignalSpy>
#include <QTcpServer>
#include <QTemporaryDir>
#include <QTest>
#include <QThreadPool>
#include <QTimer>
#include <QWebEngineCookieStore>
#include <QWebEngineProfile>
#include <cstdlib>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

#include "answer_question.h"
#include "browser/download_manager.h"
#include "browser/web_browser.h"
#include "browser_session.h"
#include "file_attribute.h"
#include "file_bytes.h"
#include "form1_access.h"
#include "gbk_text.h"
#include "loopback_server.h"
#include "play_site.h"
#include "qt_test_main.h"
#include "raw_server.h"
#include "stalled_lookup.h"
#include "wait_for.h"
#include "window/caption_label.h"
#include "window/main_window.h"
#include "window/text_field.h"

namespace sorvik {

namespace {

using test::Form1Access;
using test::gbk;
using test::playPage;
using test::Seen;
using test::worksScript;

constexpr int kTimeoutMs = 30000;

const QString kParsedWords = QStringLiteral("解析完成，请点击下载按键下载");
const QString kCurrentPageParsed = QString(27, u' ') + kParsedWords;   // "解析当前网页"
const QString kTypedAddressParsed = QString(24, u' ') + kParsedWords;  // "解析地址"
const QString kInvalidMediaAddress = QStringLiteral("媒体地址无效，未下载");

using sorvik::test::patterned;
using sorvik::test::readFile;

// A port on 127.0.0.1 on which nothing listens.
int closedPort() {
  QTcpServer probe;
  if (!probe.listen(QHostAddress::LocalHost)) return 9;
  const int port = probe.serverPort();
  probe.close();
  return port;
}

// The messages of the category "sorvik.page", which the worker writes.
QMutex logLock;
QStringList pageLog;
QtMessageHandler defaultHandler = nullptr;
void keepPageLog(QtMsgType type, const QMessageLogContext& context, const QString& message) {
  if (context.category != nullptr && QByteArray(context.category) == "sorvik.page") {
    QMutexLocker lock(&logLock);
    pageLog << message;
  }
  defaultHandler(type, context, message);
}

}  // namespace

class ParseCommandsTest : public QObject {
  Q_OBJECT
 private slots:
  void initTestCase();
  void cleanupTestCase();
  void init();
  void cleanup();

  void typedAddressThenDownload();
  void twoQuickClicksStartOneDownload();
  void currentPageIsFetchedAsTheBrowserWould();
  void failuresAfterAHitSayWhyAndOfferNothing();
  void secondHitWins();
  void emptyAndUnsafeMediaAddressesAreNotOpened();
  void windowStaysLiveWhileAParseWaits();
  void escapeCancelsAParse();
  void closingDuringAParseEndsTheProgramAtOnce();
  void fetchesAreLoggedWithoutCookies();
  void aPageDownloadIsAskedAboutAndFollowed();
  void closingWithADownloadRunningAsksFirst();

 private:
  QString url(const std::string& path) const { return m_site->url(path); }
  QString mediaUrl(const std::string& name) const { return m_site->mediaUrl(name); }

  // Parses with "解析地址" / "解析当前网页" and waits for the outcome.
  void parseTyped(const QString& address);
  void parseCurrent();
  test::Waited waitForParse() const {
    return test::waitFor([this] { return !m_window->isParsing(); },
                         [this] { return test::seenText(m_window->Label4->text()); },
                         QStringLiteral("the parse's end"), kTimeoutMs);
  }
  // Saves the media of the last hit and waits until the download has ended;
  // the saved file's path, or an empty string.
  QString downloadAndWait();
  QStringList downloadedNames() const;

  std::unique_ptr<test::PlaySite> m_site;
  std::unique_ptr<test::TestSession> m_browser;
  std::unique_ptr<QSignalSpy> m_finished;  // DownloadManager::downloadFinished
  std::unique_ptr<Form1> m_window;
};

void ParseCommandsTest::initTestCase() {
  // Loopback fetches must not go to a proxy named in the environment.
  qputenv("no_proxy", "*");
  qputenv("NO_PROXY", "*");

  m_site = std::make_unique<test::PlaySite>();
  m_browser = std::make_unique<test::TestSession>();
}

void ParseCommandsTest::cleanupTestCase() {
  test::releaseStalledLookups();  // any a failed check left stalling
  m_browser.reset();
  m_site.reset();
}

void ParseCommandsTest::init() {
  m_site->forgetSeen();
  m_browser->clearDownloadFolder();
  m_finished = std::make_unique<QSignalSpy>(m_browser->downloads(), &DownloadManager::downloadFinished);
  m_window = std::make_unique<Form1>(WindowSettings{url("/home"), url("/forum")}, m_browser->session());
  m_window->show();
  QTRY_COMPARE_WITH_TIMEOUT(m_window->WebBrowser1->title(), QStringLiteral("home"), kTimeoutMs);
}

void ParseCommandsTest::cleanup() {
  m_window.reset();
  m_finished.reset();
}

void ParseCommandsTest::parseTyped(const QString& address) {
  m_window->Text2->setText(address);
  m_window->Command5->click();
  SORVIK_VERIFY_WAITED(waitForParse());
}

void ParseCommandsTest::parseCurrent() {
  m_window->Command1->click();
  SORVIK_VERIFY_WAITED(waitForParse());
}

QString ParseCommandsTest::downloadAndWait() {
  const qsizetype before = m_finished->size();
  m_window->Command6->click();
  const test::Waited ended = test::waitFor([&] { return m_finished->size() > before; },
                                           [&] { return test::seenText(m_window->Label4->text()); },
                                           QStringLiteral("the download's end"));
  if (!ended.held) {
    qWarning("%s", qPrintable(ended.failure));
    return {};
  }
  const QList<QVariant> last = m_finished->last();
  return last[1].toBool() ? last[0].toString() : QString();
}

QStringList ParseCommandsTest::downloadedNames() const {
  return QDir(m_browser->downloadFolder()).entryList(QDir::Files, QDir::Name);
}

// "解析地址" on a typed address, then "下载": the media file arrives whole
// through the browser, named after the play page's title, and another
// download needs another hit.
void ParseCommandsTest::typedAddressThenDownload() {
  parseTyped(url("/play/a.html"));
  QCOMPARE(Form1Access::Text1(*m_window), m_site->pageA());
  QCOMPARE(Form1Access::Text3(*m_window), mediaUrl("a.mp4"));
  QCOMPARE(Form1Access::mediaTitle(*m_window), QStringLiteral("播放页 a"));
  QVERIFY(m_window->Command6->isEnabled());
  QCOMPARE(m_window->Label4->text(), kTypedAddressParsed);
  QCOMPARE(m_window->Label4->size(), m_window->Label4->sizeHint());
  const std::vector<Seen> fetches = m_site->seen("/play/a.html");
  QCOMPARE(fetches.size(), std::size_t(1));
  QCOMPARE(fetches[0].method, std::string("GET"));
  QCOMPARE(fetches[0].contentType, std::string("text/XML"));

  // video/mp4, which the browser would play inline if it were sent there.
  const QString saved = downloadAndWait();
  QCOMPARE(saved, QDir(m_browser->downloadFolder()).filePath(QStringLiteral("播放页 a.mp4")));
  QVERIFY(readFile(saved) == QByteArray::fromStdString(m_site->mediaA()));
  QVERIFY(!m_window->Command6->isEnabled());
  // The status line follows the saving, never "请点击下载" beside a disabled button.
  QCOMPARE(m_window->Label4->text(), QStringLiteral("“播放页 a”已保存"));
  QVERIFY(m_window->Command6->toolTip().isEmpty());
  QCOMPARE(Form1Access::Text3(*m_window), mediaUrl("a.mp4"));  // kept, though no longer offered
  QCOMPARE(m_window->WebBrowser1->title(), QStringLiteral("home"));

  // The disabled button does nothing; the same page parsed again offers the
  // same file again.
  QTest::mouseClick(m_window->Command6, Qt::LeftButton);
  parseTyped(url("/play/a.html"));
  QVERIFY(m_window->Command6->isEnabled());
  QCOMPARE(downloadAndWait(), QDir(m_browser->downloadFolder()).filePath(QStringLiteral("播放页 a (1).mp4")));
  QCOMPARE(m_site->seen("/works/a.mp4").size(), std::size_t(2));
  QCOMPARE(m_finished->size(), 2);
  // Saved again, and the status line names the copy that was there, clear
  // of "下载" beside it.
  QTRY_COMPARE_WITH_TIMEOUT(m_window->Label4->text(),
                            QStringLiteral("“播放页 a”已保存；下载文件夹中已有这首歌：播放页 a.mp4"),
                            kTimeoutMs);
  const QFontMetrics metrics = m_window->Label4->fontMetrics();
  QVERIFY(m_window->Label4->x() + metrics.horizontalAdvance(m_window->Label4->text()) <
          m_window->Command6->x());
}

// Two clicks queued one behind the other: the first disables the button, so
// the second never reaches the command.
void ParseCommandsTest::twoQuickClicksStartOneDownload() {
  parseTyped(url("/play/a.html"));
  QPushButton* button = m_window->Command6;
  QVERIFY(button->isEnabled());
  const QPointF centre = QRectF(button->rect()).center();
  const QPointF global = button->mapToGlobal(centre);
  for (int click = 0; click < 2; ++click) {
    QCoreApplication::postEvent(button, new QMouseEvent(QEvent::MouseButtonPress, centre, global,
                                                        Qt::LeftButton, Qt::LeftButton, Qt::NoModifier));
    QCoreApplication::postEvent(button, new QMouseEvent(QEvent::MouseButtonRelease, centre, global,
                                                        Qt::LeftButton, Qt::NoButton, Qt::NoModifier));
  }
  QSignalSpy clicks(button, &QPushButton::clicked);
  QCoreApplication::sendPostedEvents(button);
  QCOMPARE(clicks.size(), 1);
  QVERIFY(!button->isEnabled());
  QTRY_COMPARE_WITH_TIMEOUT(m_finished->size(), 1, kTimeoutMs);

  // A later download, started after both clicks, comes after anything they
  // could have started: once it has ended, a second copy of a would be here.
  parseTyped(url("/play/b.html"));
  QVERIFY(!downloadAndWait().isEmpty());
  QCOMPARE(downloadedNames(), (QStringList{QStringLiteral("播放页 a.mp4"), QStringLiteral("播放页 b.mp4")}));
  QCOMPARE(m_site->seen("/works/a.mp4").size(), std::size_t(1));
}

// "解析当前网页" parses the page the browser shows, as Text4 reports it, and
// asks for it the way the browser did: its User-Agent and the cookies it
// holds for the page, also those hidden from the page's script.
void ParseCommandsTest::currentPageIsFetchedAsTheBrowserWould() {
  QWebEngineCookieStore* store = m_browser->profile()->cookieStore();
  // Spies rather than lambdas on the store, which outlives this test.
  const QSignalSpy addedSpy(store, &QWebEngineCookieStore::cookieAdded);
  const QSignalSpy removedSpy(store, &QWebEngineCookieStore::cookieRemoved);
  const auto names = [](const QSignalSpy& spy) {
    QStringList found;
    for (const QList<QVariant>& arguments : spy)
      found << QString::fromLatin1(arguments.at(0).value<QNetworkCookie>().name());
    return found;
  };

  const QString page = url("/play/a.html");
  m_window->WebBrowser1->Navigate(page);
  QTRY_COMPARE_WITH_TIMEOUT(m_window->WebBrowser1->title(), QStringLiteral("播放页 a"), kTimeoutMs);
  // The window hears of the cookies through the same signal, before this test.
  QTRY_VERIFY_WITH_TIMEOUT(
      names(addedSpy).contains("sid") && names(addedSpy).contains("js") && names(addedSpy).contains("works"),
      kTimeoutMs);
  QTRY_COMPARE_WITH_TIMEOUT(m_window->Text4->text(), page, kTimeoutMs);

  parseCurrent();
  QCOMPARE(Form1Access::Text1(*m_window), m_site->pageA());
  QCOMPARE(Form1Access::Text3(*m_window), mediaUrl("a.mp4"));
  QVERIFY(m_window->Command6->isEnabled());
  QCOMPARE(m_window->Label4->text(), kCurrentPageParsed);

  std::vector<Seen> fetches = m_site->seen("/play/a.html");
  QCOMPARE(fetches.size(), std::size_t(2));  // the browser's, then the parse's
  const Seen& parse = fetches[1];
  QCOMPARE(parse.method, std::string("GET"));
  QCOMPARE(parse.contentType, std::string("text/XML"));
  QCOMPARE(parse.userAgent, m_browser->profile()->httpUserAgent().toStdString());
  QCOMPARE(parse.userAgent, fetches[0].userAgent);
  QStringList cookies = QString::fromStdString(parse.cookie).split(QStringLiteral("; "));
  cookies.sort();
  QCOMPARE(cookies, (QStringList{"js=fromScript", "sid=s3cr3t"}));

  // A cookie that the browser drops is no longer sent.
  m_window->WebBrowser1->Navigate(url("/play/logout.html"));
  QTRY_VERIFY_WITH_TIMEOUT(names(removedSpy).contains("sid"), kTimeoutMs);
  parseTyped(page);
  fetches = m_site->seen("/play/a.html");
  QCOMPARE(fetches.size(), std::size_t(3));
  QCOMPARE(fetches[2].cookie, std::string("js=fromScript"));
}

// After a hit, a parse that fails or finds nothing says why and offers
// nothing to download: the earlier page's media address must never pass for
// this one's. Text3 keeps its value; Text1 takes the page when one arrived.
void ParseCommandsTest::failuresAfterAHitSayWhyAndOfferNothing() {
  struct Step {
    const char* what;
    QString address;
    QString text1;   // what Text1 holds afterwards
    QString reason;  // after "解析失败："
  };
  const QString unreachable = QStringLiteral("http://127.0.0.1:%1/play/a.html").arg(closedPort());
  const QString noMedia = QStringLiteral("网页中没有找到媒体地址");
  const Step steps[] = {
      {"nothing listens", unreachable, m_site->pageA(), QStringLiteral("无法连接服务器")},
      {"a page without the key", url("/play/nokey.html"), m_site->pageWithoutKey(), noMedia},
      {"a page without a comma after the key", url("/play/nocomma.html"), m_site->pageWithoutComma(),
       noMedia},
      {"a local file", QStringLiteral("file:///etc/hostname"), m_site->pageA(),
       QStringLiteral("不支持的网址类型（只支持 http 和 https）")},
      {"an empty address", QString(), m_site->pageA(), QStringLiteral("网址无效")},
      {"a malformed address", QStringLiteral("http://["), m_site->pageA(), QStringLiteral("网址无效")},
      // An error answer is reported by its status, whether it has a body or not.
      {"an error page", url("/play/gone.html"), test::kNotFoundPage, QStringLiteral("服务器回答 HTTP 404")},
      {"an empty error answer", url("/play/broken.html"), m_site->pageA(),
       QStringLiteral("服务器回答 HTTP 503")},
  };
  for (const Step& step : steps) {
    parseTyped(url("/play/a.html"));
    QVERIFY2(m_window->Command6->isEnabled(), step.what);
    parseTyped(step.address);
    QVERIFY2(Form1Access::Text1(*m_window) == step.text1, step.what);
    QVERIFY2(Form1Access::Text3(*m_window) == mediaUrl("a.mp4"), step.what);
    QVERIFY2(!m_window->Command6->isEnabled(), step.what);
    QVERIFY2(m_window->Label4->text() == QStringLiteral("解析失败：") + step.reason,
             qPrintable(QStringLiteral("%1: %2").arg(step.what, m_window->Label4->text())));
    QVERIFY2(m_window->Label4->size() == m_window->Label4->sizeHint(), step.what);
    QVERIFY2(m_window->Command1->isEnabled() && m_window->Command5->isEnabled(), step.what);
  }
  // "解析当前网页" on a page without the key likewise.
  parseTyped(url("/play/a.html"));
  m_window->WebBrowser1->Navigate(url("/play/nokey.html"));
  QTRY_COMPARE_WITH_TIMEOUT(m_window->Text4->text(), url("/play/nokey.html"), kTimeoutMs);
  parseCurrent();
  QCOMPARE(Form1Access::Text1(*m_window), m_site->pageWithoutKey());
  QCOMPARE(Form1Access::Text3(*m_window), mediaUrl("a.mp4"));
  QVERIFY(!m_window->Command6->isEnabled());
  QCOMPARE(m_window->Label4->text(), QStringLiteral("解析失败：") + noMedia);
  QCOMPARE(m_finished->size(), 0);
}

// Two hits in a row: the second media address replaces the first, and the
// status line shows the message of the command that made it.
void ParseCommandsTest::secondHitWins() {
  m_window->WebBrowser1->Navigate(url("/play/b.html"));
  QTRY_COMPARE_WITH_TIMEOUT(m_window->Text4->text(), url("/play/b.html"), kTimeoutMs);
  parseCurrent();
  QCOMPARE(Form1Access::Text3(*m_window), mediaUrl("b.mp4"));
  QCOMPARE(m_window->Label4->text(), kCurrentPageParsed);

  parseTyped(url("/play/a.html"));
  QCOMPARE(Form1Access::Text1(*m_window), m_site->pageA());
  QCOMPARE(Form1Access::Text3(*m_window), mediaUrl("a.mp4"));
  QCOMPARE(m_window->Label4->text(), kTypedAddressParsed);
  QCOMPARE(m_window->Label4->size(), m_window->Label4->sizeHint());

  parseCurrent();
  QCOMPARE(Form1Access::Text3(*m_window), mediaUrl("b.mp4"));
  QCOMPARE(m_window->Label4->text(), kCurrentPageParsed);

  QVERIFY(!downloadAndWait().isEmpty());
  QCOMPARE(downloadedNames(), QStringList{QStringLiteral("播放页 b.mp4")});
}

// Only an http or https media address is downloaded: a parse that finds
// any other ends as a failure that says why, with "下载" disabled, so that
// nothing is saved, shown or run; the media address of an earlier hit stays
// in Text3 but is not offered.
void ParseCommandsTest::emptyAndUnsafeMediaAddressesAreNotOpened() {
  struct Row {
    const char* what;
    QString carried;  // the address in the page, between the quotes
    QString reason;   // after "解析失败："
  };
  const QString notHttp = QStringLiteral("媒体地址不是 http 或 https 的绝对地址");
  const Row rows[] = {
      {"empty", "", QStringLiteral("网页中没有找到媒体地址")},
      {"script", "javascript:document.title='pwned'", notHttp},
      // The scan ends at the address's own comma; what is left is still a data address.
      {"data", "data:text/html,<title>pwned</title>", notHttp},
      {"local file", "file:///etc/passwd", notHttp},
      {"relative", "/works/a.mp4", notHttp},
      {"a line feed", "http://127.0.0.1/works/a\n.mp4", QStringLiteral("媒体地址含有控制字符")},
  };
  for (const Row& row : rows) {
    parseTyped(url("/play/a.html"));
    parseTyped(url("/play/carry.html?media=" + QUrl::toPercentEncoding(row.carried).toStdString()));
    QVERIFY2(Form1Access::Text3(*m_window) == mediaUrl("a.mp4"), row.what);
    QVERIFY2(!m_window->Command6->isEnabled(), row.what);
    QVERIFY2(m_window->Label4->text() == QStringLiteral("解析失败：") + row.reason,
             qPrintable(QStringLiteral("%1: %2").arg(row.what, m_window->Label4->text())));
    QVERIFY2(m_window->Label4->size() == m_window->Label4->sizeHint(), row.what);
  }

  // A blank in the path is sent as %20, as sorvik-get sends it.
  parseTyped(
      url("/play/carry.html?media=" + QUrl::toPercentEncoding(mediaUrl("with space.mp4")).toStdString()));
  QCOMPARE(m_window->Label4->text(), kTypedAddressParsed);
  QVERIFY(!downloadAndWait().isEmpty());
  QCOMPARE(downloadedNames(), QStringList{QStringLiteral("carry.mp4")});
  QVERIFY(readFile(m_browser->downloadFolder() + QStringLiteral("/carry.mp4")) ==
          QByteArray::fromStdString(m_site->mediaB()));
  QCOMPARE(m_finished->size(), 1);
  QCOMPARE(m_window->WebBrowser1->title(), QStringLiteral("home"));
  QCOMPARE(m_window->WebBrowser1->LocationURL(), url("/home"));
  QVERIFY(m_site->seen("/works/a.mp4").empty());
}

// While the fetch waits for a slow server, the window goes on: the clock
// and the address field keep changing, the browser moves, an earlier hit
// still downloads; only the parse buttons wait, and the status line says
// that a parse is under way. The outcome then shows as for a quick parse.
void ParseCommandsTest::windowStaysLiveWhileAParseWaits() {
  parseTyped(url("/play/a.html"));
  m_site->releaseSlowPage(false);
  m_window->Text2->setText(url("/play/slow.html"));
  m_window->Command5->click();
  QVERIFY(m_window->isParsing());
  QVERIFY(!m_window->Command1->isEnabled());
  QVERIFY(!m_window->Command5->isEnabled());
  QCOMPARE(m_window->cursor().shape(), Qt::BusyCursor);
  QCOMPARE(m_window->Label4->text(), QStringLiteral("正在解析…（按 Esc 取消）"));

  const QString clock = m_window->Label11->text();
  m_window->Text4->setText(QStringLiteral("-"));
  SORVIK_WAIT_FOR(m_window->Label11->text() != clock, m_window->Label11->text());
  QTRY_COMPARE_WITH_TIMEOUT(m_window->Text4->text(), url("/home"), kTimeoutMs);
  m_window->WebBrowser1->Navigate(url("/play/nokey.html"));
  QTRY_COMPARE_WITH_TIMEOUT(m_window->WebBrowser1->title(), QStringLiteral("没有地址"), kTimeoutMs);
  QVERIFY(!downloadAndWait().isEmpty());
  QVERIFY(m_window->isParsing());

  m_site->releaseSlowPage(true);
  SORVIK_VERIFY_WAITED(waitForParse());
  QCOMPARE(Form1Access::Text1(*m_window), m_site->pageB());
  QCOMPARE(Form1Access::Text3(*m_window), mediaUrl("b.mp4"));
  QVERIFY(m_window->Command6->isEnabled());
  QCOMPARE(m_window->Label4->text(), kTypedAddressParsed);
  QVERIFY(m_window->Command1->isEnabled());
  QVERIFY(m_window->Command5->isEnabled());
  QCOMPARE(m_window->cursor().shape(), Qt::ArrowCursor);
}

// Esc, wherever the focus is, abandons the fetch within a second and changes
// nothing but the status line, which said so while the parse ran: a hit made before stays ready. A name
// lookup that stalls is not waited for: the parse has ended while it still stalls.
void ParseCommandsTest::escapeCancelsAParse() {
  parseTyped(url("/play/a.html"));
  const QString stalledLookup = QStringLiteral("http://%1/play/a.html").arg(test::kStalledHost);
  for (const QString& address :
       {QString::fromStdString(m_site->silent().url("/play/a.html")), stalledLookup}) {
    for (QWidget* focus :
         {static_cast<QWidget*>(m_window->WebBrowser1), static_cast<QWidget*>(m_window->Text2)}) {
      m_window->Text2->setText(address);
      m_window->Command5->click();
      QVERIFY(m_window->isParsing());
      // The only way to cancel is named while the parse runs, whole, beside "下载".
      QCOMPARE(m_window->Label4->text(), QStringLiteral("正在解析…（按 Esc 取消）"));
      QCOMPARE(m_window->Label4->size(), m_window->Label4->sizeHint());
      QVERIFY(m_window->Label4->geometry().right() < m_window->Command6->x());
      if (address == stalledLookup) SORVIK_WAIT_FOR(test::stalledLookups() > 0, test::stalledLookups());
      m_window->activateWindow();
      focus->setFocus();
      QWidget* target = QApplication::focusWidget() ? QApplication::focusWidget() : m_window.get();
      QTest::keyClick(target, Qt::Key_Escape);
      // The lookup stalls for a minute unless released: the parse must not wait for it.
      SORVIK_WAIT_FOR(!m_window->isParsing(), m_window->Label4->text());
      if (address == stalledLookup) QCOMPARE(test::stalledLookups(), 1);
      QCOMPARE(m_window->Label4->text(), QStringLiteral("已取消解析；点击“下载”保存的仍是“播放页 a”"));
      QCOMPARE(Form1Access::Text1(*m_window), m_site->pageA());
      QCOMPARE(Form1Access::Text3(*m_window), mediaUrl("a.mp4"));
      QVERIFY(m_window->Command6->isEnabled());
      QVERIFY(m_window->Command5->isEnabled());
      test::releaseStalledLookups();
    }
  }
}

// Closing the window while the fetch waits ends the program at once; the
// worker is not waited for, and ends itself within a second.
void ParseCommandsTest::closingDuringAParseEndsTheProgramAtOnce() {
  m_window->Text2->setText(QString::fromStdString(m_site->silent().url("/play/a.html")));
  const int connectionsBefore = m_site->silent().connections();
  m_window->Command5->click();
  QVERIFY(m_window->isParsing());
  // The fetch waits on its connection.
  SORVIK_WAIT_FOR(m_site->silent().connections() > connectionsBefore, m_site->silent().connections());
  QElapsedTimer clock;
  QTimer::singleShot(0, qApp, [&] {
    clock.start();
    m_window->close();
  });
  // Only if closing did not end the loop: fail rather than hang.
  QTimer::singleShot(30'000, qApp, [] { QCoreApplication::exit(1); });
  QCOMPARE(QCoreApplication::exec(), 0);
  QVERIFY2(clock.elapsed() < 1000, qPrintable(QString::number(clock.elapsed())));
  QVERIFY(QThreadPool::globalInstance()->waitForDone(1000));
  QVERIFY(!m_window->isParsing());
}

// With the category turned on, each fetch leaves one line: the address
// without its password, the status, the size and the outcome, and never a
// cookie of the browser's.
void ParseCommandsTest::fetchesAreLoggedWithoutCookies() {
  m_window->WebBrowser1->Navigate(url("/play/a.html"));
  QTRY_COMPARE_WITH_TIMEOUT(m_window->WebBrowser1->title(), QStringLiteral("播放页 a"), kTimeoutMs);
  QTRY_VERIFY_WITH_TIMEOUT(
      m_browser->session().cookies->cookieHeader(QUrl(url("/play/a.html"))).find("s3cr3t") !=
          std::string::npos,
      kTimeoutMs);
  QLoggingCategory::setFilterRules(QStringLiteral("sorvik.page.info=true"));
  defaultHandler = qInstallMessageHandler(keepPageLog);
  QString withPassword = url("/play/a.html");
  withPassword.replace(QStringLiteral("http://"), QStringLiteral("http://user:pa55word@"));
  parseTyped(withPassword);
  parseTyped(QStringLiteral("http://127.0.0.1:%1/").arg(closedPort()));
  qInstallMessageHandler(defaultHandler);
  QLoggingCategory::setFilterRules(QString());

  QMutexLocker lock(&logLock);
  QCOMPARE(pageLog.size(), 2);
  QVERIFY2(pageLog[0].contains(QStringLiteral("user@127.0.0.1")) &&
               pageLog[0].contains(QStringLiteral("status 200")) &&
               pageLog[0].contains(QStringLiteral("outcome None")),
           qPrintable(pageLog[0]));
  QVERIFY2(pageLog[1].contains(QStringLiteral("outcome ConnectFailed")), qPrintable(pageLog[1]));
  for (const QString& line : std::as_const(pageLog)) {
    QVERIFY2(!line.contains(QStringLiteral("pa55word")), qPrintable(line));
    QVERIFY2(!line.contains(QStringLiteral("s3cr3t")) && !line.contains(QStringLiteral("fromScript")),
             qPrintable(line));
  }
}

// Closing the window while a download runs asks first: "继续下载" keeps the
// window and the download; "取消下载" ends both and leaves no file behind.
// "下载" saved a song; then a page saves a file of its own: the question
// named its size, looked up with the browser's cookies, the file records
// the page it came from, and the status line follows that saving, not the
// song's.
void ParseCommandsTest::aPageDownloadIsAskedAboutAndFollowed() {
  m_window->WebBrowser1->Navigate(url("/play/a.html"));  // sets the session's cookie
  QTRY_COMPARE_WITH_TIMEOUT(m_window->Text4->text(), url("/play/a.html"), kTimeoutMs);
  parseCurrent();
  QVERIFY(!downloadAndWait().isEmpty());
  QCOMPARE(m_window->Label4->text(), QStringLiteral("“播放页 a”已保存"));

  const QString page = url("/offers-file.html");
  m_window->WebBrowser1->Navigate(page);
  QTRY_COMPARE_WITH_TIMEOUT(m_window->WebBrowser1->title(), QStringLiteral("offers"), kTimeoutMs);
  // Answered from the question's own event loop once it names the size.
  QString asked;
  QTimer answer;
  connect(&answer, &QTimer::timeout, this, [&] {
    auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
    if (!box || box->text().contains(QStringLiteral("正在查询大小…"))) return;
    asked = box->text();
    box->findChild<QPushButton*>(QStringLiteral("saveButton"))->click();
    answer.stop();
  });
  answer.start(20);
  m_window->WebBrowser1->page()->runJavaScript(QStringLiteral("document.getElementById('file').click()"));
  QTRY_COMPARE_WITH_TIMEOUT(m_finished->size(), 2, kTimeoutMs);
  QVERIFY2(asked.contains(QStringLiteral("notes.zip（128.0 KiB）")), qPrintable(asked));
  QTRY_COMPARE_WITH_TIMEOUT(m_window->Label4->text(), QStringLiteral("“notes.zip”已保存"), kTimeoutMs);

  const QString saved = QDir(m_browser->downloadFolder()).filePath(QStringLiteral("notes.zip"));
  QVERIFY(readFile(saved) == QByteArray::fromStdString(m_site->mediaB()));
  QCOMPARE(test::fileAttribute(saved, "user.xdg.referrer.url"), page.toUtf8());
  // The lookup went as the parse's fetch goes, with the browser's cookie.
  bool lookedUpWithCookie = false;
  for (const Seen& request : m_site->seen("/files/notes.zip"))
    lookedUpWithCookie = lookedUpWithCookie || (request.contentType == "text/XML" &&
                                                request.cookie.find("sid=s3cr3t") != std::string::npos);
  QVERIFY(lookedUpWithCookie);
}

void ParseCommandsTest::closingWithADownloadRunningAsksFirst() {
  parseTyped(url("/play/silent-media.html"));
  QVERIFY(m_window->Command6->isEnabled());
  m_window->Command6->click();
  QCOMPARE(m_browser->downloads()->activeCount(), 1);

  test::answerNextQuestion("keepDownloadingButton");
  QVERIFY(!m_window->close());
  QVERIFY(m_window->isVisible());
  QCOMPARE(m_browser->downloads()->activeCount(), 1);

  QTimer::singleShot(0, qApp, [this] {
    test::answerNextQuestion("cancelDownloadsButton");
    m_window->close();
  });
  // Only if closing did not end the loop: fail rather than hang.
  QTimer::singleShot(30'000, qApp, [] { QCoreApplication::exit(1); });
  QCOMPARE(QCoreApplication::exec(), 0);
  QCOMPARE(m_browser->downloads()->activeCount(), 0);
  QCOMPARE(QDir(m_browser->downloadFolder()).entryList(QDir::Files | QDir::Hidden), QStringList());
}

}  // namespace sorvik

SORVIK_QTEST_MAIN(sorvik::ParseCommandsTest)
#include "test_parse_commands.moc"
