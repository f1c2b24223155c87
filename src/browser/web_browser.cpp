#include "browser/web_browser.h"

#include <QCoreApplication>
#include <QUrl>
#include <QWebEngineNewWindowRequest>
#include <QWebEnginePage>
#include <QWebEngineProfile>

namespace sorvik {

// The page behind the view: script dialogs and console output follow the
// browser's silent mode, and a request for a new window never makes one.
class WebBrowser::Page : public QWebEnginePage {
 public:
  Page(QWebEngineProfile* profile, QObject* parent) : QWebEnginePage(profile, parent) {}

  bool silent = false;

 protected:
  // No second window: the request goes on to newWindowRequested, which the
  // browser answers in this same view.
  QWebEnginePage* createWindow(WebWindowType) override { return nullptr; }

  void javaScriptAlert(const QUrl& securityOrigin, const QString& msg) override {
    if (!silent) QWebEnginePage::javaScriptAlert(securityOrigin, msg);
  }

  // A silent confirm answers "Cancel", except the engine's own question
  // whether to leave a page that asks to stay (beforeunload), which comes
  // through here too: a silent browser always leaves, so that no page can
  // refuse the window's navigations.
  bool javaScriptConfirm(const QUrl& securityOrigin, const QString& msg) override {
    if (!silent) return QWebEnginePage::javaScriptConfirm(securityOrigin, msg);
    return msg == QCoreApplication::translate(
                      "QWebEnginePage",
                      "Are you sure you want to leave this page? Changes that you made may not be saved.");
  }

  // A silent prompt is cancelled: the script sees null.
  bool javaScriptPrompt(const QUrl& securityOrigin, const QString& msg, const QString& defaultValue,
                        QString* result) override {
    return !silent && QWebEnginePage::javaScriptPrompt(securityOrigin, msg, defaultValue, result);
  }

  void javaScriptConsoleMessage(JavaScriptConsoleMessageLevel level, const QString& message, int lineNumber,
                                const QString& sourceID) override {
    if (!silent) QWebEnginePage::javaScriptConsoleMessage(level, message, lineNumber, sourceID);
  }
};

WebBrowser::WebBrowser(QWebEngineProfile* profile, QWidget* parent)
    : QWebEngineView(parent), m_page(new Page(profile, this)), m_events(new BrowserEvents(this)) {
  setPage(m_page);

  connect(m_page, &QWebEnginePage::newWindowRequested, this, [this](QWebEngineNewWindowRequest& request) {
    const QString url = request.requestedUrl().toString();
    QVariant postData;
    bool processed = false;
    emit m_events->NewWindow(url, 0, QString(), postData, QString(), processed);
    // Unhandled, the page still opens here: this browser never makes
    // a second window.
    if (!processed) Navigate(url);
  });
}

WebBrowser::~WebBrowser() = default;

void WebBrowser::Navigate(const QString& address) { m_page->load(QUrl(address)); }

QString WebBrowser::LocationURL() const { return m_page->url().toString(); }

void WebBrowser::setSilent(bool silent) { m_page->silent = silent; }

bool WebBrowser::Silent() const { return m_page->silent; }

BrowserEvents* WebBrowser::Object() { return m_events; }

}  // namespace sorvik
