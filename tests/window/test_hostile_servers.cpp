// "解析地址" against servers that refuse, stall, drip, loop, lead elsewhere or
// send too much, on the real engine, headless: after an earlier hit, each
// failed parse ends within the window's fetch bounds (shortened here), says
// why, offers nothing to download and leaves the window working. And a play
// page served with an error status is a hit like any other.
#include <QElapsedTimer>
#include <QFile>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>
#include <QUrl>
#include <QWebEngineProfile>
#include <chrono>
#include <memory>
#include <string>

#include "browser/web_browser.h"
#include "browser_session.h"
#include "form1_access.h"
#include "gbk_text.h"
#include "gzip.h"
#include "loopback_server.h"
#include "qt_test_main.h"
#include "raw_server.h"
#include "tls_server.h"
#include "wait_for.h"
#include "window/caption_label.h"
#include "window/main_window.h"
#include "window/text_field.h"

namespace sorvik {

namespace {

using namespace std::chrono_literals;
using test::Form1Access;
using test::gbk;

constexpr int kTimeoutMs = 30000;

// Bounds far below the program's own (15 s to connect, 30 s of stall, 120 s
// in all, 64 MiB, 10 redirects), so that each fault below ends in a second or
// two, and so that a window that ignored them would be caught: its parse of
// an oversized page, or of one behind four redirects, would be a hit.
FetchOptions shortLimits() {
  FetchOptions limits;
  limits.connectTimeout = 1000ms;
  limits.lowSpeedTime = 1s;
  limits.totalTimeout = 2000ms;
  limits.maxBodyBytes = 64 * 1024;
  limits.maxRedirects = 3;
  return limits;
}

// A parse that takes longer than this did not run within the bounds above:
// generous for a loaded machine, yet below every time-out of the program's.
constexpr qint64 kWithinShortLimitsMs = 10000;

const QString kTypedAddressParsed = QString(24, u' ') + QStringLiteral("解析完成，请点击下载按键下载");

// A play page as the site writes it, the media address behind the key;
// `padding` (blanks) makes it as large as a test needs.
QString playPage(const QString& mediaAddress, qsizetype padding = 0) {
  return QStringLiteral(
             "<!DOCTYPE html>\r\n<html><head><meta charset=\"gbk\"><title>播放页</title></head>\r\n"
             "<body><h1>歌曲：春天里的歌</h1>%1\r\n<script>var works = {title:\"春天里的歌\","
             "worksUrl:\"%2\",singer:\"无名歌手\"};</script>\r\n</body></html>\r\n")
      .arg(QString(padding, u' '), mediaAddress);
}

// The media addresses that the pages carry; nothing here downloads them.
QString mediaUrl(const QString& name) { return QStringLiteral("http://127.0.0.1/works/") + name; }

std::string httpHead(const char* statusLine, qint64 contentLength) {
  return std::string(statusLine) +
         "\r\nContent-Type: text/html; charset=GBK\r\nContent-Length: " + std::to_string(contentLength) +
         "\r\n\r\n";
}

}  // namespace

class HostileServersTest : public QObject {
  Q_OBJECT
 private slots:
  void initTestCase();
  void cleanupTestCase();
  void init();
  void cleanup();

  void failedFetchSaysWhy_data();
  void failedFetchSaysWhy();
  void errorStatusPageIsAHit_data();
  void errorStatusPageIsAHit();

 private:
  QString url(const std::string& path) const { return QString::fromStdString(m_site.url(path)); }
  void parseTyped(const QString& address);

  // The good site: the home page, play pages a and b, and the pages that
  // misbehave within HTTP.
  test::LoopbackServer m_site;
  // Servers that misbehave below HTTP, one per fault.
  std::unique_ptr<test::RawServer> m_silent;
  std::unique_ptr<test::RawServer> m_headersOnly;
  std::unique_ptr<test::RawServer> m_drip;
  std::unique_ptr<test::RawServer> m_hangUp;
  std::unique_ptr<test::RawServer> m_cutOff;
  std::unique_ptr<test::FullBacklog> m_backlog;
  std::unique_ptr<test::SelfSignedServer> m_selfSigned;
  QTemporaryDir m_files;  // a local play page that a redirect points at

  std::unique_ptr<test::TestSession> m_browser;
  std::unique_ptr<Form1> m_window;
};

void HostileServersTest::initTestCase() {
  // Loopback fetches must not go to a proxy named in the environment.
  qputenv("no_proxy", "*");
  qputenv("NO_PROXY", "*");
  QVERIFY(m_files.isValid());

  // The pages behind the faults carry a media address of their own, the
  // lure: a fetch that got one through anyway would make a hit of it.
  const QString lure = playPage(mediaUrl("lure.mp4"));
  const std::string lureBytes = gbk(lure);
  {
    QFile local(m_files.filePath("play.html"));
    QVERIFY(local.open(QIODevice::WriteOnly));
    local.write(lureBytes.data(), qint64(lureBytes.size()));
  }

  auto& http = m_site.server();
  auto serve = [](const QString& page, int status = 200) {
    return [bytes = gbk(page), status](const httplib::Request&, httplib::Response& res) {
      res.status = status;
      res.set_content(bytes, "text/html; charset=GBK");
    };
  };
  http.Get("/home", [](const httplib::Request&, httplib::Response& res) {
    res.set_content("<!DOCTYPE html><title>home</title><p>home</p>", "text/html");
  });
  http.Get("/play/a.html", serve(playPage(mediaUrl("a.mp4"))));
  http.Get("/play/b.html", serve(playPage(mediaUrl("b.mp4"))));
  for (const int status : {403, 404, 500, 503})
    http.Get("/error/" + std::to_string(status), serve(playPage(mediaUrl("error.mp4")), status));

  http.Get("/empty",
           [](const httplib::Request&, httplib::Response& res) { res.set_content("", "text/html"); });
  // Decodes up to its last byte, the first of a pair.
  http.Get("/lone-lead-byte", [lureBytes](const httplib::Request&, httplib::Response& res) {
    res.set_content(lureBytes + "\xD6", "text/html; charset=GBK");
  });
  http.Get("/loop", [](const httplib::Request&, httplib::Response& res) { res.set_redirect("/loop"); });
  // /hop/N leads to /hop/N-1; /hop/0 is the lure.
  http.Get(R"(/hop/(\d+))", [lureBytes](const httplib::Request& req, httplib::Response& res) {
    const int left = std::stoi(req.matches[1]);
    if (left == 0)
      res.set_content(lureBytes, "text/html; charset=GBK");
    else
      res.set_redirect("/hop/" + std::to_string(left - 1));
  });
  const std::string localFile = QUrl::fromLocalFile(m_files.filePath("play.html")).toString().toStdString();
  http.Get("/to-file",
           [localFile](const httplib::Request&, httplib::Response& res) { res.set_redirect(localFile); });
  const std::string ftp = "ftp://127.0.0.1:" + std::to_string(test::closedPort()) + "/play.html";
  http.Get("/to-ftp", [ftp](const httplib::Request&, httplib::Response& res) { res.set_redirect(ftp); });
  // The lure padded to 1 MiB: under 2 KiB on the wire, past the cap once inflated.
  const std::string bomb = test::gzipped(gbk(playPage(mediaUrl("lure.mp4"), 1024 * 1024)));
  http.Get("/gzip-bomb", [bomb](const httplib::Request&, httplib::Response& res) {
    res.set_header("Content-Encoding", "gzip");
    res.set_content(bomb, "text/html; charset=GBK");
  });
  http.Get("/oversize", serve(playPage(mediaUrl("lure.mp4"), 128 * 1024)));
  m_site.start();

  m_silent = std::make_unique<test::RawServer>(test::scripts::silent());
  m_headersOnly = std::make_unique<test::RawServer>(
      test::scripts::headersThenStall(httpHead("HTTP/1.1 200 OK", qint64(lureBytes.size()))));
  m_drip =
      std::make_unique<test::RawServer>(test::scripts::drip(httpHead("HTTP/1.1 200 OK", 100000), 1000ms));
  m_hangUp = std::make_unique<test::RawServer>(test::scripts::answer(""));
  // The whole lure but its last byte, of a length that promises more.
  m_cutOff = std::make_unique<test::RawServer>(test::scripts::answer(
      httpHead("HTTP/1.1 200 OK", qint64(lureBytes.size())) + lureBytes.substr(0, lureBytes.size() - 1)));
  m_backlog = std::make_unique<test::FullBacklog>();
  m_selfSigned = std::make_unique<test::SelfSignedServer>(lureBytes);

  m_browser = std::make_unique<test::TestSession>();
}

void HostileServersTest::cleanupTestCase() {
  m_browser.reset();
  m_selfSigned.reset();
  m_silent.reset();
  m_headersOnly.reset();
  m_drip.reset();
  m_hangUp.reset();
  m_cutOff.reset();
  m_site.stop();
}

void HostileServersTest::init() {
  m_window = std::make_unique<Form1>(WindowSettings{url("/home"), url("/forum"), shortLimits()},
                                     m_browser->session());
  m_window->show();
  QTRY_COMPARE_WITH_TIMEOUT(m_window->WebBrowser1->title(), QStringLiteral("home"), kTimeoutMs);
}

void HostileServersTest::cleanup() { m_window.reset(); }

void HostileServersTest::parseTyped(const QString& address) {
  m_window->Text2->setText(address);
  m_window->Command5->click();
  SORVIK_WAIT_FOR(!m_window->isParsing(), m_window->Label4->text());
}

void HostileServersTest::failedFetchSaysWhy_data() {
  QTest::addColumn<QString>("address");
  // What the status line may say after "解析失败："; a server that drips at
  // the low-speed limit may be caught by that or by the total time.
  QTest::addColumn<QStringList>("reasons");
  const auto from = [](const auto& server, const char* path) {
    return QString::fromStdString(server->url(path));
  };
  QTest::newRow("connection refused")
      << QStringLiteral("http://127.0.0.1:%1/play/a.html").arg(test::closedPort())
      << QStringList{QStringLiteral("无法连接服务器")};
  QTest::newRow("connection never accepted")
      << from(m_backlog, "/play/a.html") << QStringList{QStringLiteral("连接服务器超时")};
  QTest::newRow("accepts and never answers")
      << from(m_silent, "/play/a.html") << QStringList{QStringLiteral("服务器没有响应")};
  QTest::newRow("answers the headers, then stalls")
      << from(m_headersOnly, "/play/a.html") << QStringList{QStringLiteral("服务器停止发送数据")};
  QTest::newRow("drips one byte a second")
      << from(m_drip, "/play/a.html")
      << QStringList{QStringLiteral("服务器停止发送数据"), QStringLiteral("获取网页超时")};
  QTest::newRow("hangs up without an answer")
      << from(m_hangUp, "/play/a.html") << QStringList{QStringLiteral("连接中断")};
  QTest::newRow("hangs up a byte before the end")
      << from(m_cutOff, "/play/a.html") << QStringList{QStringLiteral("连接中断")};
  QTest::newRow("empty body") << url("/empty") << QStringList{QStringLiteral("网页是空的")};
  QTest::newRow("body ending in a lone first byte of a pair")
      << url("/lone-lead-byte") << QStringList{QStringLiteral("网页内容无法解码")};
  QTest::newRow("redirect loop") << url("/loop") << QStringList{QStringLiteral("重定向次数过多")};
  QTest::newRow("more redirects than allowed")
      << url("/hop/4") << QStringList{QStringLiteral("重定向次数过多")};
  QTest::newRow("redirect to a local file")
      << url("/to-file") << QStringList{QStringLiteral("不支持的网址类型（只支持 http 和 https）")};
  QTest::newRow("redirect to ftp") << url("/to-ftp")
                                   << QStringList{QStringLiteral("不支持的网址类型（只支持 http 和 https）")};
  QTest::newRow("gzip body inflating past the cap")
      << url("/gzip-bomb") << QStringList{QStringLiteral("网页太大")};
  QTest::newRow("body past the cap") << url("/oversize") << QStringList{QStringLiteral("网页太大")};
  QTest::newRow("self-signed certificate")
      << from(m_selfSigned, "/play/a.html") << QStringList{QStringLiteral("服务器证书无效")};
}

// After a hit, the failed parse says why; "下载" is disabled, so that the
// earlier page's media address cannot pass for this one's; Text1 and Text3
// keep what they held; the window's timers tick again and the next parse works.
void HostileServersTest::failedFetchSaysWhy() {
  QFETCH(QString, address);
  QFETCH(QStringList, reasons);
  parseTyped(url("/play/a.html"));
  const QString pageA = playPage(mediaUrl("a.mp4"));
  QCOMPARE(Form1Access::Text1(*m_window), pageA);
  QCOMPARE(Form1Access::Text3(*m_window), mediaUrl("a.mp4"));
  QVERIFY(m_window->Command6->isEnabled());

  QElapsedTimer clock;
  clock.start();
  parseTyped(address);
  const qint64 elapsed = clock.elapsed();
  QVERIFY2(elapsed < kWithinShortLimitsMs, qPrintable(QStringLiteral("%1 ms").arg(elapsed)));
  QCOMPARE(Form1Access::Text1(*m_window), pageA);
  QCOMPARE(Form1Access::Text3(*m_window), mediaUrl("a.mp4"));
  QVERIFY(!m_window->Command6->isEnabled());
  const QString status = m_window->Label4->text();
  QVERIFY2(status.startsWith(QStringLiteral("解析失败：")) && reasons.contains(status.mid(5)),
           qPrintable(status));

  // The event loop runs again: a queued call arrives, and the address timer
  // rewrites Text4 from the browser.
  bool called = false;
  QTimer::singleShot(0, this, [&called] { called = true; });
  m_window->Text4->setText(QStringLiteral("-"));
  SORVIK_WAIT_FOR(called && m_window->Text4->text() == url("/home"), called, m_window->Text4->text());

  parseTyped(url("/play/b.html"));
  QCOMPARE(Form1Access::Text1(*m_window), playPage(mediaUrl("b.mp4")));
  QCOMPARE(Form1Access::Text3(*m_window), mediaUrl("b.mp4"));
  QVERIFY(m_window->Command6->isEnabled());
  QCOMPARE(m_window->Label4->text(), kTypedAddressParsed);
}

void HostileServersTest::errorStatusPageIsAHit_data() {
  QTest::addColumn<int>("status");
  for (const int status : {403, 404, 500, 503}) QTest::addRow("%d", status) << status;
}

// The status is not looked at: the error page's text is the page source,
// and its media address a hit like any other.
void HostileServersTest::errorStatusPageIsAHit() {
  QFETCH(int, status);
  QVERIFY(!m_window->Command6->isEnabled());
  parseTyped(url("/error/" + std::to_string(status)));
  QCOMPARE(Form1Access::Text1(*m_window), playPage(mediaUrl("error.mp4")));
  QCOMPARE(Form1Access::Text3(*m_window), mediaUrl("error.mp4"));
  QVERIFY(m_window->Command6->isEnabled());
  QCOMPARE(m_window->Label4->text(), kTypedAddressParsed);
}

}  // namespace sorvik

SORVIK_QTEST_MAIN(sorvik::HostileServersTest)
#include "test_hostile_servers.moc"
