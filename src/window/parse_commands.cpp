// The two parse commands, which fetch a play page and find its media address,
// and the download command, which saves the media through the browser.
#include <QComboBox>
#include <QPushButton>
#include <QUrl>
#include <QWebEngineProfile>
#include <exception>
#include <optional>
#include <string>
#include <string_view>

#include "browser/web_browser.h"
#include "extract/scan.h"
#include "page/view_source.h"
#include "window/browser_cookies.h"
#include "window/caption_label.h"
#include "window/download_address.h"
#include "window/main_window.h"
#include "window/text_field.h"

namespace sorvik {

namespace {

const QString kParsedWords = QStringLiteral("解析完成，请点击下载按键下载");
// The leading spaces tell the two commands' messages apart.
const QString kCurrentPageParsed = QString(27, u' ') + kParsedWords;
const QString kTypedAddressParsed = QString(24, u' ') + kParsedWords;
const QString kInvalidMediaAddress = QStringLiteral("媒体地址无效，未下载");

std::u16string_view view(const QString& text) {
  return {reinterpret_cast<const char16_t*>(text.utf16()), static_cast<std::size_t>(text.size())};
}

// The fetch carries what the browser would send: its User-Agent and the
// cookies it holds for the address, so that the site serves the page it
// showed in the browser. Its bounds are the window's `limits`.
FetchOptions browserFetchOptions(const FetchOptions& limits, const QWebEngineProfile& profile,
                                 const BrowserCookies& cookies, const QString& address) {
  FetchOptions options = limits;
  options.userAgent = profile.httpUserAgent().toStdString();
  options.cookieHeader = cookies.cookieHeader(QUrl(address));
  return options;
}

}  // namespace

void Form1::Command1_Click() { parsePage(Text4, kCurrentPageParsed); }

void Form1::Command5_Click() { parsePage(Text2, kTypedAddressParsed); }

// Synchronous: the window waits for the page (within the fetch's bounds).
// A failed fetch and a page without a media address change nothing but, for
// the latter, Text1; nothing is reported for either.
void Form1::parsePage(const QLineEdit* addressField, const QString& completionMessage) {
  const QString address = addressField->text();
  const QString charset = Combo1->currentText();
  std::u16string pageSource;
  try {
    pageSource = viewSource(
        view(address), view(charset),
        browserFetchOptions(m_settings.fetchLimits, *WebBrowser1->page()->profile(), *m_cookies, address));
  } catch (const std::exception&) {
    // Out of memory for a huge page: as good as a failed fetch.
  }
  if (pageSource.empty()) return;

  Text1 = QString::fromStdU16String(pageSource);
  const std::optional<std::u16string> mediaAddress = scanWorksUrl(view(Text1));
  if (!mediaAddress) return;
  Text3 = QString::fromStdU16String(*mediaAddress);
  Command6->setEnabled(true);
  Label4->setCaption(completionMessage);
}

// The media address comes from a web page: only an http or https address is
// opened, and it is saved rather than shown, since the browser would play a
// video inline. The button is disabled either way; another download needs
// another hit.
void Form1::Command6_Click() {
  // A click queued behind the one that disabled the button does nothing.
  if (!Command6->isEnabled()) return;
  const QString mediaAddress = Text3;
  if (isDownloadableAddress(mediaAddress))
    WebBrowser1->saveMedia(mediaAddress);
  else
    Label4->setCaption(kInvalidMediaAddress);
  Command6->setEnabled(false);
}

}  // namespace sorvik
