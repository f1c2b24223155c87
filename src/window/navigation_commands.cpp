// The window's own ways of moving the embedded browser. None of them checks
// an address: what the browser makes of an empty or malformed one is its own
// affair; only a typed address without a scheme is completed. None of them touches the media address or the
// download button.
#include <QUrl>

#include "browser/web_browser.h"
#include "window/main_window.h"
#include "window/text_field.h"

namespace sorvik {

// An address typed without a scheme ("www.example.com") opens as http, as a
// browser's address bar does; one that reads as a local path does not become
// a file: address.
void Form1::Command2_Click() {
  const QString typed = Text2->text();
  const QString trimmed = typed.trimmed();
  if (trimmed.isEmpty() || !QUrl(trimmed).scheme().isEmpty()) {
    WebBrowser1->Navigate(typed);
    return;
  }
  const QUrl completed = QUrl::fromUserInput(trimmed);
  WebBrowser1->Navigate(completed.isValid() && !completed.isLocalFile() ? completed.toString() : typed);
}

void Form1::Command4_Click() { WebBrowser1->Navigate(m_settings.homePageAddress); }

// The forum opens in the embedded browser, never in another program.
void Form1::Label10_Click() { WebBrowser1->Navigate(m_settings.forumAddress); }

// Every click empties the field, also one meant only to move the caret.
void Form1::Text2_Click() { Text2->clear(); }

// The page that asked for a window replaces the one shown, requested by its
// address alone: what a form would have posted is dropped.
void Form1::Web_V1_NewWindow(const QString& URL, qint32 /*Flags*/, const QString& /*TargetFrameName*/,
                             QVariant& /*PostData*/, const QString& /*Headers*/, bool& Processed) {
  Processed = true;
  WebBrowser1->Navigate(URL);
}

}  // namespace sorvik
