// The embedded browser on the real engine against a loopback site: loading,
// new-window requests kept in the one view, and silent script dialogs.
#include <QApplication>
#include <QSignalSpy>
#include <QTest>
#include <QUrl>
#include <QWebEngineProfile>
#include <atomic>

#include "browser/web_browser.h"
#include "loopback_server.h"
#include "qt_test_main.h"
#include "wait_for.h"

using sorvik::BrowserEvents;
using sorvik::WebBrowser;

namespace {

// Each page sets its title, so a test can wait for it to arrive.
std::string page(const std::string& title, const std::string& body = {}) {
  return "<!DOCTYPE html><html><head><title>" + title + "</title></head><body>" + body + "</body></html>";
}

// What one NewWindow event carried.
struct NewWindowEvent {
  QString url;
  qint32 flags;
  QString targetFrameName;
  QVariant postData;
  QString headers;
};

// Messages the engine logs for pages' console output (category "js").
QStringList g_consoleMessages;
QtMessageHandler g_previousHandler = nullptr;

void recordConsole(QtMsgType type, const QMessageLogContext& context, const QString& text) {
  if (context.category && qstrcmp(context.category, "js") == 0) g_consoleMessages.append(text);
  g_previousHandler(type, context, text);
}

}  // namespace

class TestWebBrowser : public QObject {
  Q_OBJECT

 private slots:
  void initTestCase();
  void cleanupTestCase();
  void init();

  void navigateShowsPageAndReportsItsAddress();
  void navigateSurvivesBadAddresses_data();
  void navigateSurvivesBadAddresses();
  void newWindowStaysInTheOneView_data();
  void newWindowStaysInTheOneView();
  void silentDialogsNeverBlock();
  void silentConsolePrintsNothing();
  void silentLeavesPageThatAsksToStay();

 private:
  QString url(const std::string& path) const { return QString::fromStdString(m_server.url(path)); }
  // Navigates and waits for the page whose title is `title`.
  void open(const QString& address, const QString& title);

  sorvik::test::LoopbackServer m_server;
  std::atomic<int> m_targetRequests = 0;
  QWebEngineProfile m_profile;
  WebBrowser* m_view = nullptr;
};

void TestWebBrowser::initTestCase() {
  auto& http = m_server.server();
  http.Get("/start.html", [](const httplib::Request&, httplib::Response& res) {
    res.set_content(page("start"), "text/html");
  });
  http.Get("/opener.html", [](const httplib::Request&, httplib::Response& res) {
    res.set_content(page("opener", R"(<a id="link" href="/target.html?from=link" target="_blank">x</a>)"),
                    "text/html");
  });
  http.Get("/target.html", [this](const httplib::Request&, httplib::Response& res) {
    ++m_targetRequests;
    res.set_content(page("target"), "text/html");
  });
  http.Get("/dialogs.html", [](const httplib::Request&, httplib::Response& res) {
    res.set_content(page("dialogs", R"(<script>
      alert("a");
      const confirmed = confirm("b");
      const answer = prompt("c", "d");
      document.title = "done " + confirmed + " " + answer;
    </script>)"),
                    "text/html");
  });
  http.Get("/console.html", [](const httplib::Request&, httplib::Response& res) {
    res.set_content(page("console", R"(<script>
      console.error("console-probe");
      document.title = "logged";
    </script>)"),
                    "text/html");
  });
  // Asks to stay once the user has touched it (the engine only asks then).
  http.Get("/stay.html", [](const httplib::Request&, httplib::Response& res) {
    res.set_content(page("stay", R"(<script>
      addEventListener("beforeunload", e => { e.preventDefault(); e.returnValue = "stay"; });
      addEventListener("mousedown", () => { document.title = "touched"; });
    </script>)"),
                    "text/html");
  });
  // The engine keeps idle connections open; without this, stop() would wait
  // out their keep-alive time.
  http.set_keep_alive_max_count(1);
  m_server.start();

  m_view = new WebBrowser(&m_profile);
  m_view->resize(800, 600);
  m_view->show();
}

void TestWebBrowser::cleanupTestCase() {
  delete m_view;
  m_server.stop();
}

void TestWebBrowser::init() {
  m_view->setSilent(true);
  disconnect(m_view->Object(), nullptr, this, nullptr);
}

void TestWebBrowser::open(const QString& address, const QString& title) {
  m_view->Navigate(address);
  QTRY_COMPARE_WITH_TIMEOUT(m_view->title(), title, 20000);
}

void TestWebBrowser::navigateShowsPageAndReportsItsAddress() {
  open(url("/start.html"), "start");
  QCOMPARE(m_view->LocationURL(), url("/start.html"));
}

void TestWebBrowser::navigateSurvivesBadAddresses_data() {
  QTest::addColumn<QString>("address");
  QTest::newRow("empty") << QString();
  QTest::newRow("only spaces") << QStringLiteral("   ");
  QTest::newRow("no scheme") << QStringLiteral("www.example.invalid/a b");
  QTest::newRow("broken port") << QStringLiteral("http://127.0.0.1:99999999/");
  QTest::newRow("unknown scheme") << QStringLiteral("nosuchscheme:thing");
}

// The address goes to the engine unchecked; whatever it makes of it, the
// browser stays usable. (No download handling is connected here: the engine
// cancels a download that nobody accepts.)
void TestWebBrowser::navigateSurvivesBadAddresses() {
  QFETCH(QString, address);
  open(url("/start.html"), "start");
  m_view->Navigate(address);
  m_view->page()->download(QUrl(address));
  // The engine has taken both in once a script sent after them comes back.
  bool answered = false;
  m_view->page()->runJavaScript(QStringLiteral("1"), [&answered](const QVariant&) { answered = true; });
  SORVIK_WAIT_FOR(answered, answered);
  (void)m_view->LocationURL();
  open(url("/target.html"), "target");
}

void TestWebBrowser::newWindowStaysInTheOneView_data() {
  QTest::addColumn<QString>("script");         // what the opener page runs
  QTest::addColumn<QString>("target");         // the address it asks a window for
  QTest::addColumn<bool>("handlerNavigates");  // the handler sets Processed and navigates
  const QString link = QStringLiteral("document.getElementById('link').click()");
  const QString open = QStringLiteral("window.open('/target.html?from=open')");
  QTest::newRow("target=_blank link, handled") << link << "/target.html?from=link" << true;
  QTest::newRow("window.open, handled") << open << "/target.html?from=open" << true;
  QTest::newRow("target=_blank link, unhandled") << link << "/target.html?from=link" << false;
  QTest::newRow("window.open, unhandled") << open << "/target.html?from=open" << false;
}

void TestWebBrowser::newWindowStaysInTheOneView() {
  QFETCH(QString, script);
  QFETCH(QString, target);
  QFETCH(bool, handlerNavigates);

  QList<NewWindowEvent> events;
  connect(m_view->Object(), &BrowserEvents::NewWindow, this,
          [&](const QString& URL, qint32 Flags, const QString& TargetFrameName, QVariant& PostData,
              const QString& Headers, bool& Processed) {
            events.append({URL, Flags, TargetFrameName, PostData, Headers});
            if (handlerNavigates) {
              Processed = true;
              m_view->Navigate(URL);
            }
          });

  open(url("/opener.html"), "opener");
  m_targetRequests = 0;
  m_view->page()->runJavaScript(script);
  QTRY_COMPARE_WITH_TIMEOUT(m_view->title(), QStringLiteral("target"), 20000);

  QCOMPARE(m_view->LocationURL(), url(target.toStdString()));
  QCOMPARE(events.size(), 1);
  QCOMPARE(events[0].url, url(target.toStdString()));
  QCOMPARE(events[0].flags, 0);
  QVERIFY(events[0].targetFrameName.isEmpty());
  QVERIFY(!events[0].postData.isValid());
  QVERIFY(events[0].headers.isEmpty());
  QCOMPARE(QApplication::topLevelWidgets(), QWidgetList{m_view});
  // The page is requested by the one view only.
  QCOMPARE(m_targetRequests.load(), 1);
}

// A page that calls alert, confirm and prompt runs on to its end: confirm
// answers false and prompt is cancelled.
void TestWebBrowser::silentDialogsNeverBlock() { open(url("/dialogs.html"), "done false null"); }

void TestWebBrowser::silentConsolePrintsNothing() {
  g_consoleMessages.clear();
  g_previousHandler = qInstallMessageHandler(recordConsole);
  open(url("/console.html"), "logged");
  const QStringList whileSilent = g_consoleMessages;

  m_view->setSilent(false);
  open(url("/start.html"), "start");
  open(url("/console.html"), "logged");
  qInstallMessageHandler(g_previousHandler);

  QCOMPARE(whileSilent, QStringList());
  QCOMPARE(g_consoleMessages, QStringList{"console-probe"});
}

// The engine asks whether to leave such a page as a confirm; answered
// "Cancel", the browser would stay there for good.
//
// The page takes input only once its renderer is ready for it, and the view
// may replace the widget that receives it: a click sent earlier is lost. The
// click is sent again, to the widget of the moment, until the page saw one.
void TestWebBrowser::silentLeavesPageThatAsksToStay() {
  open(url("/stay.html"), "stay");
  SORVIK_VERIFY_WAITED(sorvik::test::waitFor(
      [this] {
        QTest::mouseClick(m_view->focusProxy(), Qt::LeftButton, {}, QPoint(50, 50));
        return m_view->title() == QStringLiteral("touched");
      },
      [this] { return sorvik::test::seenText(m_view->title()); }, QStringLiteral("the title \"touched\"")));
  open(url("/start.html"), "start");
}

SORVIK_QTEST_MAIN(TestWebBrowser)
#include "test_web_browser.moc"
