// The window's own ways of moving the embedded browser. None of them checks
// an address: what the browser makes of an empty or malformed one is its own
// affair; only a typed address without a scheme is completed. None of them touches the media address or the
// download button.

#include "browser/web_browser.h"
#include "window/command_line.h"
#include "window/main_window.h"
#include "window/text_field.h"

namespace sorvik {

// An address typed without a scheme ("www.example.com") opens as http, as a
// browser's address bar does (completedAddress).
void Form1::Command2_Click() { WebBrowser1->Navigate(completedAddress(Text2->text())); }

void Form1::Command4_Click() { WebBrowser1->Navigate(m_settings.homePageAddress); }

// The forum opens in the embedded browser, never in another program.
void Form1::Label10_Click() { WebBrowser1->Navigate(m_settings.forumAddress); }

// One click replaces the address the program put there with an empty field;
// once the user has typed, a click only moves the caret.
void Form1::Text2_Click() {
  if (m_text2Given.isEmpty() || Text2->text() != m_text2Given) return;
  Text2->clear();
  m_text2Given.clear();
}

// The page that asked for a window replaces the one shown, requested by its
// address alone: what a form would have posted is dropped.
void Form1::Web_V1_NewWindow(const QString& URL, qint32 /*Flags*/, const QString& /*TargetFrameName*/,
                             QVariant& /*PostData*/, const QString& /*Headers*/, bool& Processed) {
  Processed = true;
  WebBrowser1->Navigate(URL);
}

}  // namespace sorvik
