// The window's navigation commands and events on the real engine, headless,
// against a loopback site: the typed address, the home page, the forum, the
// click that empties the address entry, pages that ask for a new window, and
// that none of them disturbs a media address ready for download.
#include <QApplication>
#include <QPushButton>
#include <QTest>
#include <QWebEngineProfile>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "browser/web_browser.h"
#include "browser_session.h"
#include "form1_access.h"
#include "loopback_server.h"
#include "qt_test_main.h"
#include "wait_for.h"
#include "window/caption_label.h"
#include "window/main_window.h"
#include "window/text_field.h"

namespace sorvik {

namespace {

using test::Form1Access;

constexpr int kTimeoutMs = 30000;

std::string page(const std::string& title, const std::string& body = {}) {
  return "<!DOCTYPE html><html><head><meta charset=\"utf-8\"><title>" + title + "</title></head><body>" +
         body + "</body></html>";
}

int visibleTopLevelWindows() {
  int shown = 0;
  for (const QWidget* widget : QApplication::topLevelWidgets()) shown += widget->isVisible();
  return shown;
}

}  // namespace

class NavigationCommandsTest : public QObject {
  Q_OBJECT
 private slots:
  void initTestCase();
  void cleanupTestCase();
  void init();
  void cleanup();

  void openAddressOpensTheTypedText();
  void openAddressWithoutSchemeOpensAsHttp();
  void homeReturnsToTheHomePage();
  void clickIntoTheAddressEntryEmptiesIt();
  void thanksLineOpensTheForumInTheBrowser();
  void newWindowLinkOpensInTheOneView();
  void formPostedIntoANewWindowArrivesAsAPlainGet();
  void navigationLeavesTheMediaAddressReady();
  void startAddressOpensInsteadOfTheHomePage();

 private:
  QString url(const std::string& path) const { return QString::fromStdString(m_server.url(path)); }
  QString title() const { return m_window->WebBrowser1->title(); }
  // Waits until the browser shows the page titled `expected`.
  test::Waited shows(const QString& expected) const {
    return test::waitFor([&] { return title() == expected; }, [&] { return test::seenText(title()); },
                         QStringLiteral("the title %1").arg(test::seenText(expected)), kTimeoutMs);
  }
  int requestsFor(const std::string& path) const;
  std::vector<std::string> methodsFor(const std::string& path) const;

  test::LoopbackServer m_server;
  mutable std::mutex m_seenLock;
  std::vector<std::pair<std::string, std::string>> m_seen;  // method, path
  std::unique_ptr<test::TestSession> m_browser;
  std::unique_ptr<Form1> m_window;
};

void NavigationCommandsTest::initTestCase() {
  qputenv("no_proxy", "*");
  qputenv("NO_PROXY", "*");
  auto& http = m_server.server();
  http.set_pre_routing_handler([this](const httplib::Request& req, httplib::Response&) {
    std::lock_guard lock(m_seenLock);
    m_seen.emplace_back(req.method, req.path);
    return httplib::Server::HandlerResponse::Unhandled;
  });
  auto titled = [&http](const std::string& path, const std::string& title, const std::string& body = {}) {
    http.Get(path, [title, body](const httplib::Request&, httplib::Response& res) {
      res.set_content(page(title, body), "text/html; charset=utf-8");
    });
  };
  titled("/home", "home");
  titled("/forum", "forum");
  titled("/page1", "page1");
  titled("/second.html", "second");
  titled("/links.html", "links", R"(<a id="blank" target="_blank" href="/second.html">second</a>)");
  titled("/form.html", "form",
         R"(<form id="f" method="post" target="_blank" action="/posted">)"
         R"(<input name="song" value="posted data"></form>)");
  http.Get("/posted", [](const httplib::Request&, httplib::Response& res) {
    res.set_content(page("posted"), "text/html");
  });
  http.Post("/posted", [](const httplib::Request&, httplib::Response& res) {
    res.set_content(page("posted by POST"), "text/html");
  });
  http.Get("/play.html", [this](const httplib::Request&, httplib::Response& res) {
    res.set_content(page("play", "<script>var works = {worksUrl:\"" + m_server.url("/works/x.mp4") +
                                     "\",title:\"x\"};</script>"),
                    "text/html");
  });
  m_server.start();
  m_browser = std::make_unique<test::TestSession>();
}

void NavigationCommandsTest::cleanupTestCase() {
  m_browser.reset();
  m_server.stop();
}

void NavigationCommandsTest::init() {
  {
    std::lock_guard lock(m_seenLock);
    m_seen.clear();
  }
  m_window = std::make_unique<Form1>(WindowSettings{url("/home"), url("/forum")}, m_browser->session());
  m_window->show();
  QVERIFY(QTest::qWaitForWindowActive(m_window.get(), kTimeoutMs));
  SORVIK_VERIFY_WAITED(shows("home"));
}

void NavigationCommandsTest::cleanup() { m_window.reset(); }

int NavigationCommandsTest::requestsFor(const std::string& path) const {
  return static_cast<int>(methodsFor(path).size());
}

std::vector<std::string> NavigationCommandsTest::methodsFor(const std::string& path) const {
  std::lock_guard lock(m_seenLock);
  std::vector<std::string> methods;
  for (const auto& [method, seenPath] : m_seen)
    if (seenPath == path) methods.push_back(method);
  return methods;
}

void NavigationCommandsTest::openAddressOpensTheTypedText() {
  // Its initial text is the home page address.
  m_window->WebBrowser1->Navigate(url("/page1"));
  SORVIK_VERIFY_WAITED(shows("page1"));
  QTest::mouseClick(m_window->Command2, Qt::LeftButton);
  SORVIK_VERIFY_WAITED(shows("home"));
  QCOMPARE(requestsFor("/home"), 2);

  m_window->Text2->setText(url("/page1"));
  QTest::mouseClick(m_window->Command2, Qt::LeftButton);
  SORVIK_VERIFY_WAITED(shows("page1"));
  QCOMPARE(m_window->WebBrowser1->LocationURL(), url("/page1"));
  QCOMPARE(m_window->Text2->text(), url("/page1"));
}

// "127.0.0.1:PORT/page1" as typed into a browser's address bar; a host name
// such as "www.example.com" is completed the same way, but tests stay on
// loopback.
void NavigationCommandsTest::openAddressWithoutSchemeOpensAsHttp() {
  const QString typed = QStringLiteral("127.0.0.1:%1/page1").arg(m_server.port());
  m_window->Text2->setText(typed);
  QTest::mouseClick(m_window->Command2, Qt::LeftButton);
  SORVIK_VERIFY_WAITED(shows("page1"));
  QCOMPARE(m_window->WebBrowser1->LocationURL(), url("/page1"));
  QCOMPARE(m_window->Text2->text(), typed);
}

void NavigationCommandsTest::homeReturnsToTheHomePage() {
  m_window->Text2->setText(url("/page1"));
  QTest::mouseClick(m_window->Command2, Qt::LeftButton);
  SORVIK_VERIFY_WAITED(shows("page1"));
  QTest::mouseClick(m_window->Command4, Qt::LeftButton);
  SORVIK_VERIFY_WAITED(shows("home"));
  QCOMPARE(m_window->WebBrowser1->LocationURL(), url("/home"));
  QCOMPARE(requestsFor("/home"), 2);
  QCOMPARE(m_window->Text2->text(), url("/page1"));  // the entry is not the home command's
}

// The first click replaces the home address with an empty field; a click
// into an address just typed only moves the caret, and Enter opens it as
// "打开地址" does. "打开地址" on the emptied field hands the browser the empty
// address.
void NavigationCommandsTest::clickIntoTheAddressEntryEmptiesIt() {
  TextField* entry = m_window->Text2;
  QCOMPARE(entry->text(), url("/home"));
  QTest::mouseClick(entry, Qt::LeftButton);
  QCOMPARE(entry->text(), QString());

  QTest::keyClicks(entry, url("/page1"));
  QCOMPARE(entry->text(), url("/page1"));
  QTest::mouseClick(entry, Qt::LeftButton, {}, QPoint(10, entry->height() / 2));
  QCOMPARE(entry->text(), url("/page1"));
  QVERIFY(entry->cursorPosition() < entry->text().size());
  QTest::keyClick(entry, Qt::Key_Return);
  SORVIK_VERIFY_WAITED(shows("page1"));
  QCOMPARE(m_window->WebBrowser1->LocationURL(), url("/page1"));

  // Typed back to the home address, it is still the user's: kept.
  entry->selectAll();
  QTest::keyClicks(entry, url("/home"));
  QTest::mouseClick(entry, Qt::LeftButton);
  QCOMPARE(entry->text(), url("/home"));

  entry->clear();
  QTest::mouseClick(m_window->Command2, Qt::LeftButton);
  // The browser makes of it what it will; the window goes on working.
  QTest::mouseClick(m_window->Command4, Qt::LeftButton);
  QTRY_COMPARE_WITH_TIMEOUT(requestsFor("/home"), 2, kTimeoutMs);
  SORVIK_VERIFY_WAITED(shows("home"));
  QCOMPARE(entry->text(), QString());
}

void NavigationCommandsTest::thanksLineOpensTheForumInTheBrowser() {
  QTest::mouseClick(m_window->Label10, Qt::LeftButton);
  SORVIK_VERIFY_WAITED(shows("forum"));
  QCOMPARE(m_window->WebBrowser1->LocationURL(), url("/forum"));
  QCOMPARE(visibleTopLevelWindows(), 1);
}

// The page replaces the one shown, and the current-page field follows it at
// the address timer's next tick.
void NavigationCommandsTest::newWindowLinkOpensInTheOneView() {
  m_window->WebBrowser1->Navigate(url("/links.html"));
  SORVIK_VERIFY_WAITED(shows("links"));
  m_window->WebBrowser1->page()->runJavaScript("document.getElementById('blank').click()");
  SORVIK_VERIFY_WAITED(shows("second"));
  QCOMPARE(m_window->WebBrowser1->LocationURL(), url("/second.html"));
  QTRY_COMPARE(m_window->Text4->text(), url("/second.html"));
  QCOMPARE(visibleTopLevelWindows(), 1);
}

// Only the address of a form aimed at a new window is requested: the posted
// data is dropped, and the server sees one GET and no POST.
void NavigationCommandsTest::formPostedIntoANewWindowArrivesAsAPlainGet() {
  m_window->WebBrowser1->Navigate(url("/form.html"));
  SORVIK_VERIFY_WAITED(shows("form"));
  m_window->WebBrowser1->page()->runJavaScript("document.getElementById('f').submit()");
  SORVIK_VERIFY_WAITED(shows("posted"));
  QCOMPARE(m_window->WebBrowser1->LocationURL(), url("/posted"));
  // Whatever the engine had posted would have arrived before this page.
  m_window->WebBrowser1->Navigate(url("/page1"));
  SORVIK_VERIFY_WAITED(shows("page1"));
  QCOMPARE(methodsFor("/posted"), std::vector<std::string>{"GET"});
  QCOMPARE(visibleTopLevelWindows(), 1);
}

// After a parse, moving the browser elsewhere by any of the window's ways
// leaves "下载" enabled for the media address found before.
void NavigationCommandsTest::navigationLeavesTheMediaAddressReady() {
  m_window->Text2->setText(url("/play.html"));
  m_window->Command5->click();
  QTRY_VERIFY_WITH_TIMEOUT(!m_window->isParsing(), kTimeoutMs);
  const QString media = QString::fromStdString(m_server.url("/works/x.mp4"));
  QCOMPARE(Form1Access::Text3(*m_window), media);
  QVERIFY(m_window->Command6->isEnabled());
  const QString status = m_window->Label4->text();
  const QString song = Form1Access::mediaTitle(*m_window).isEmpty() ? QStringLiteral("x.mp4")
                                                                    : Form1Access::mediaTitle(*m_window);
  // Once the browser shows another page than the parsed one, the status line
  // says which song "下载" saves; the button says it all along.
  const QString elsewhere = QStringLiteral("点击“下载”保存的是已解析的“%1”，不是当前网页").arg(song);

  auto stillReady = [&](const QString& statusLine) {
    return test::waitFor(
        [&] {
          return Form1Access::Text3(*m_window) == media && m_window->Command6->isEnabled() &&
                 m_window->Command6->toolTip().contains(song) &&
                 m_window->Command6->accessibleDescription() == QStringLiteral("保存“%1”").arg(song) &&
                 m_window->Label4->text() == statusLine;
        },
        [&] {
          return test::seenText(Form1Access::Text3(*m_window), m_window->Command6->isEnabled(),
                                m_window->Command6->toolTip(), m_window->Command6->accessibleDescription(),
                                m_window->Label4->text());
        },
        QStringLiteral("the media address ready, and the status line %1").arg(test::seenText(statusLine)),
        kTimeoutMs);
  };
  SORVIK_VERIFY_WAITED(stillReady(status));
  m_window->Text2->setText(url("/page1"));
  QTest::mouseClick(m_window->Command2, Qt::LeftButton);
  SORVIK_VERIFY_WAITED(shows("page1"));
  SORVIK_VERIFY_WAITED(stillReady(elsewhere));
  QTest::mouseClick(m_window->Command4, Qt::LeftButton);
  SORVIK_VERIFY_WAITED(shows("home"));
  SORVIK_VERIFY_WAITED(stillReady(elsewhere));
  QTest::mouseClick(m_window->Label10, Qt::LeftButton);
  SORVIK_VERIFY_WAITED(shows("forum"));
  SORVIK_VERIFY_WAITED(stillReady(elsewhere));
  m_window->WebBrowser1->Navigate(url("/links.html"));
  SORVIK_VERIFY_WAITED(shows("links"));
  m_window->WebBrowser1->page()->runJavaScript("document.getElementById('blank').click()");
  SORVIK_VERIFY_WAITED(shows("second"));
  SORVIK_VERIFY_WAITED(stillReady(elsewhere));
  QTest::mouseClick(m_window->Text2, Qt::LeftButton);
  SORVIK_VERIFY_WAITED(stillReady(elsewhere));
  // Back on the parsed page, the hit's own message.
  m_window->WebBrowser1->Navigate(url("/play.html"));
  SORVIK_VERIFY_WAITED(stillReady(status));
}

// The program's address argument: it opens at start-up and stands in the
// address entry, where the first click empties it as it would the home page.
void NavigationCommandsTest::startAddressOpensInsteadOfTheHomePage() {
  m_window.reset();
  const int homeRequests = requestsFor("/home");
  WindowSettings settings{url("/home"), url("/forum")};
  settings.startAddress = url("/page1");
  m_window = std::make_unique<Form1>(settings, m_browser->session());
  m_window->show();
  SORVIK_VERIFY_WAITED(shows("page1"));
  QCOMPARE(m_window->Text2->text(), url("/page1"));
  QCOMPARE(requestsFor("/home"), homeRequests);
  QTest::mouseClick(m_window->Text2, Qt::LeftButton);
  QCOMPARE(m_window->Text2->text(), QString());
  // "主页" is still the home page.
  QTest::mouseClick(m_window->Command4, Qt::LeftButton);
  SORVIK_VERIFY_WAITED(shows("home"));
}

}  // namespace sorvik

SORVIK_QTEST_MAIN(sorvik::NavigationCommandsTest)
#include "test_navigation_commands.moc"
