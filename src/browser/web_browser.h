// The embedded browser as the window uses it: a QWebEngineView with the few
// operations the window calls on it, and an event source for new-window
// requests that the window binds at start-up.
#pragma once

#include <QString>
#include <QVariant>
#include <QWebEngineView>

class QWebEngineProfile;

namespace sorvik {

// The browser's automation object as the window holds it (`Web_V1`).
class BrowserEvents : public QObject {
  Q_OBJECT
 public:
  using QObject::QObject;

 signals:
  // Fires on the window's thread when a page asks for a new window (a
  // target=_blank link, window.open), before any window opens. Handlers are
  // called directly and may call Navigate; when `Processed` is true after they
  // return, no window opens. PostData and Headers are empty: the engine does
  // not report them.
  void NewWindow(const QString& URL, qint32 Flags, const QString& TargetFrameName, QVariant& PostData,
                 const QString& Headers, bool& Processed);
};

// `WebBrowser1`.
class WebBrowser : public QWebEngineView {
  Q_OBJECT
 public:
  // Pages are made in `profile`, which must outlive the browser; downloads
  // are whatever that profile's download handling does with them.
  explicit WebBrowser(QWebEngineProfile* profile, QWidget* parent = nullptr);
  ~WebBrowser() override;

  // Starts loading `address` (exactly as given) and returns at once.
  void Navigate(const QString& address);

  // The address of the page shown now.
  QString LocationURL() const;

  // While silent, no script dialog (alert, confirm, prompt) ever opens.
  void setSilent(bool silent);
  bool Silent() const;

  // The event source that the window binds as `Web_V1`; owned by the browser.
  BrowserEvents* Object();

 private:
  class Page;
  Page* m_page = nullptr;
  BrowserEvents* m_events = nullptr;
};

}  // namespace sorvik
