// The window's browser and its parse go through the same proxy, the
// system's as Qt reads it (here the environment's http_proxy): a play page on
// a host that only a proxy the test starts can reach is shown, and parsed.
#include <QLabel>
#include <QPushButton>
#include <QTest>
#include <QUrl>
#include <map>
#include <memory>
#include <string>

#include "browser/web_browser.h"
#include "browser_session.h"
#include "form1_access.h"
#include "forward_proxy.h"
#include "loopback_server.h"
#include "qt_test_main.h"
#include "wait_for.h"
#include "window/caption_label.h"
#include "window/main_window.h"
#include "window/text_field.h"
#include "window/window_proxy.h"

namespace sorvik {

class WindowProxyTest : public QObject {
  Q_OBJECT
 private slots:
  void initTestCase();
  void cleanupTestCase();
  void browserAndParseGoThroughTheSameProxy();
  void fetchProxyIsQtsChoiceForTheAddress();

 private:
  std::unique_ptr<test::LoopbackServer> m_site;
  std::unique_ptr<test::ForwardProxy> m_proxy;
  std::unique_ptr<test::TestSession> m_browser;
};

void WindowProxyTest::initTestCase() {
  m_site = std::make_unique<test::LoopbackServer>();
  m_site->server().Get("/play/1.html", [](const httplib::Request&, httplib::Response& response) {
    response.set_content(
        "<html><head><title>a</title></head><body><script>var works = "
        "{worksUrl:\"http://songs.invalid/works/a.mp4\",singer:\"x\"};</script></body></html>",
        "text/html");
  });
  m_site->start();
  m_proxy =
      std::make_unique<test::ForwardProxy>(std::map<std::string, int>{{"songs.invalid", m_site->port()}});
  // Before the profile: the browser reads the system's settings when it starts.
  // HTTP_PROXY, which libcurl ignores (a server could set it through CGI's
  // HTTP_PROXY header) but the browser and Qt read: the parse must not go
  // its own way.
  qunsetenv("http_proxy");
  qputenv("HTTP_PROXY", QByteArray::fromStdString(m_proxy->url()));
  qunsetenv("no_proxy");
  qunsetenv("NO_PROXY");
  useSystemProxy();
  m_browser = std::make_unique<test::TestSession>();
}

void WindowProxyTest::cleanupTestCase() {
  m_browser.reset();
  m_proxy.reset();
  m_site.reset();
}

void WindowProxyTest::browserAndParseGoThroughTheSameProxy() {
  const QString page = QStringLiteral("http://songs.invalid/play/1.html");
  Form1 window(WindowSettings{page, QStringLiteral("http://songs.invalid/forum")}, m_browser->session());
  window.show();
  SORVIK_WAIT_FOR((window.WebBrowser1->title() == QStringLiteral("a") && window.Text4->text() == page),
                  window.WebBrowser1->title(), window.Text4->text());
  window.Command1->click();  // "解析当前网页"
  SORVIK_WAIT_FOR(!window.isParsing(), window.Label4->text());
  QCOMPARE(window.Label4->text().trimmed(), QStringLiteral("解析完成，请点击下载按键下载"));
  QCOMPARE(test::Form1Access::Text3(window), QStringLiteral("http://songs.invalid/works/a.mp4"));
  int pageRequests = 0;
  for (const auto& seen : m_proxy->seen()) pageRequests += seen.target == page.toStdString();
  QCOMPARE(pageRequests, 2);  // the browser's and the parse's
}

void WindowProxyTest::fetchProxyIsQtsChoiceForTheAddress() {
  QCOMPARE(fetchProxyFor(QUrl(QStringLiteral("http://songs.invalid/play/1.html"))), m_proxy->url());
}

}  // namespace sorvik

SORVIK_QTEST_MAIN(sorvik::WindowProxyTest)
#include "test_window_proxy.moc"
