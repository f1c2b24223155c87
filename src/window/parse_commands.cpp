// The two parse commands, which fetch a play page and find its media address,
// and the download command, which saves the media through the browser.
#include <QComboBox>
#include <QPushButton>
#include <QShortcut>
#include <QUrl>
#include <QWebEngineProfile>

#include "browser/download_manager.h"
#include "browser/download_window.h"
#include "browser/web_browser.h"
#include "extract/media_address.h"
#include "net/fetch_failure_text.h"
#include "window/browser_cookies.h"
#include "window/caption_label.h"
#include "window/download_address.h"
#include "window/main_window.h"
#include "window/page_parse.h"
#include "window/text_field.h"
#include "window/window_proxy.h"

namespace sorvik {

namespace {

const QString kParsedWords = QStringLiteral("解析完成，请点击下载按键下载");
// The leading spaces tell the two commands' messages apart.
const QString kCurrentPageParsed = QString(27, u' ') + kParsedWords;
const QString kTypedAddressParsed = QString(24, u' ') + kParsedWords;
const QString kParsing = QStringLiteral("正在解析…");
const QString kParseCancelled = QStringLiteral("已取消解析");
const QString kParseFailed = QStringLiteral("解析失败：");
const QString kNoMediaAddress = QStringLiteral("网页中没有找到媒体地址");
const QString kInvalidMediaAddress = QStringLiteral("媒体地址无效，未下载");
// The status line of a ready song (a quoted name follows from arg()).
const QString kReadyElsewhere = QStringLiteral("点击“下载”保存的是已解析的“%1”，不是当前网页");
const QString kCancelledWhileReady = QStringLiteral("已取消解析；点击“下载”保存的仍是“%1”");
const QString kSaving = QStringLiteral("正在保存“%1”…");
const QString kSaved = QStringLiteral("“%1”已保存");
const QString kSaveFailed = QStringLiteral("“%1”没有保存：下载失败，原因见下载窗口");
const QString kSaveCancelled = QStringLiteral("已取消保存“%1”");

// Room for a song's name in the status line, which must not run into the
// author credit beside it: a longer name is cut in the middle (the tool tip
// of "下载" has it whole).
constexpr int kSongNameRoomPx = 220;

// Whether two addresses name the same page: a fragment (#top) or a final
// slash makes no other page.
bool samePage(const QString& left, const QString& right) {
  const auto page = [](const QString& address) {
    return QUrl::fromUserInput(address.trimmed()).adjusted(QUrl::RemoveFragment | QUrl::StripTrailingSlash);
  };
  return page(left) == page(right);
}

// The fetch carries what the browser would send: its User-Agent and the
// cookies it holds for the address, so that the site serves the page it
// showed in the browser. Its bounds are the window's `limits`.
FetchOptions browserFetchOptions(const FetchOptions& limits, const QWebEngineProfile& profile,
                                 const BrowserCookies& cookies, const QString& address) {
  FetchOptions options = limits;
  options.userAgent = profile.httpUserAgent().toStdString();
  options.cookieHeader = cookies.cookieHeader(QUrl(address));
  // The browser's proxy (see window_proxy.h).
  options.proxy = fetchProxyFor(QUrl(address));
  return options;
}

}  // namespace

void Form1::Command1_Click() { parsePage(Text4, kCurrentPageParsed); }

void Form1::Command5_Click() { parsePage(Text2, kTypedAddressParsed); }

// The address and the charset are read now, at the click; the page is
// fetched and scanned on a worker while the window goes on (see PageParse).
void Form1::parsePage(const QLineEdit* addressField, const QString& completionMessage) {
  // The buttons are disabled while a parse runs; a click queued before that
  // does nothing.
  if (m_parse) return;
  const QString address = addressField->text();
  const QString charset = Combo1->currentText();
  m_parse = new PageParse(
      address, charset,
      browserFetchOptions(m_settings.fetchLimits, *m_session.profile, *m_session.cookies, address), this);
  m_parsingAddress = address;
  connect(m_parse, &PageParse::finished, this, [this, completionMessage](const ParseOutcome& outcome) {
    m_parse->deleteLater();
    m_parse = nullptr;
    showParsing(false);
    showParseOutcome(outcome, completionMessage);
  });
  showParsing(true);
}

void Form1::showParsing(bool parsing) {
  Command1->setEnabled(!parsing);
  Command5->setEnabled(!parsing);
  m_cancelShortcut->setEnabled(parsing);
  if (parsing) {
    m_statusLine = StatusLine::Notice;
    setCursor(Qt::BusyCursor);
    Label4->setCaption(kParsing);
  } else {
    unsetCursor();
  }
}

// In the order of a parse's steps: Text1, the scan's media address into
// Text3, Command6, Label4. A parse that ends without a media address
// disables "下载" and says why, so that the address of an earlier page is
// never taken for this one's; Text3 keeps its value all the same.
void Form1::showParseOutcome(const ParseOutcome& outcome, const QString& completionMessage) {
  if (outcome.failure == FetchFailure::Cancelled) {
    // An earlier hit stays ready, and the status line says so.
    Label4->setCaption(Command6->isEnabled() ? kCancelledWhileReady.arg(songNameForStatus(readySongName()))
                                             : kParseCancelled);
    return;
  }
  // An error answer without a media address is reported by its status: it
  // is not a play page that lacks one.
  const QString errorAnswer =
      isErrorAnswer(outcome.status) ? QString::fromStdString(errorAnswerText(outcome.status)) : QString();
  if (outcome.failure != FetchFailure::None) {
    Command6->setEnabled(false);
    setReadySongHints();
    Label4->setCaption(kParseFailed + (outcome.failure == FetchFailure::EmptyBody && !errorAnswer.isEmpty()
                                           ? errorAnswer
                                           : QString::fromUtf8(fetchFailureText(outcome.failure))));
    return;
  }
  Text1 = outcome.pageSource;
  if (!outcome.mediaAddress || (outcome.mediaFault == MediaAddressFault::Empty && !errorAnswer.isEmpty())) {
    Command6->setEnabled(false);
    setReadySongHints();
    Label4->setCaption(kParseFailed + (errorAnswer.isEmpty() ? kNoMediaAddress : errorAnswer));
    return;
  }
  // A media address that would not be downloaded ends the parse as well.
  if (outcome.mediaFault != MediaAddressFault::None) {
    Command6->setEnabled(false);
    setReadySongHints();
    Label4->setCaption(kParseFailed + QString::fromUtf8(mediaAddressFaultText(outcome.mediaFault)));
    return;
  }
  Text3 = *outcome.mediaAddress;
  mediaTitle = outcome.title;
  mediaPage = outcome.address;
  Command6->setEnabled(true);
  setReadySongHints();
  Label4->setCaption(completionMessage);
  m_completionMessage = completionMessage;
  m_parsedAddress = m_parsingAddress;
  m_shownAtHit = WebBrowser1->LocationURL();
  m_statusLine = StatusLine::Ready;
}

// Esc: the fetch is abandoned; its outcome, Cancelled, says so.
void Form1::cancelParse() {
  if (m_parse) m_parse->cancel();
}

// The media address comes from a web page: only an http or https address is
// opened, and it is saved rather than shown, since the browser would play a
// video inline; the file is named after the play page's title. The button is disabled either way; another
// download needs another hit. From then on the status line follows the
// saving of that song.
void Form1::Command6_Click() {
  // A click queued behind the one that disabled the button does nothing.
  if (!Command6->isEnabled()) return;
  if (const std::optional<QUrl> mediaUrl = downloadableUrl(Text3)) {
    m_savingName = songNameForStatus(readySongName());
    m_savingState = DownloadWindow::State::Connecting;
    DownloadWindow* window =
        m_session.downloads->saveMedia(WebBrowser1->page(), *mediaUrl, mediaTitle, QUrl(mediaPage));
    connect(window, &DownloadWindow::ended, this, [this, window](DownloadWindow::State state) {
      if (window != m_saving) return;  // a saving the status line no longer follows
      m_savingState = state;
      showReadySong();
    });
    m_saving = window;
    m_statusLine = StatusLine::Saving;
  } else {
    Label4->setCaption(kInvalidMediaAddress);
    m_statusLine = StatusLine::Notice;
  }
  Command6->setEnabled(false);
  setReadySongHints();
  showReadySong();
}

QString Form1::readySongName() const {
  if (!mediaTitle.isEmpty()) return mediaTitle;
  const QString fileName = QUrl(Text3).fileName();
  return fileName.isEmpty() ? Text3 : fileName;
}

QString Form1::songNameForStatus(const QString& name) const {
  return Label4->fontMetrics().elidedText(name, Qt::ElideMiddle, kSongNameRoomPx);
}

// The tool tip is rich text, so that a title that looks like markup shows as written.
void Form1::setReadySongHints() {
  const bool ready = Command6->isEnabled();
  const QString hint = ready ? QStringLiteral("保存“%1”").arg(readySongName()) : QString();
  Command6->setToolTip(ready ? QStringLiteral("<p>%1</p>").arg(hint.toHtmlEscaped()) : QString());
  Command6->setAccessibleDescription(hint);
}

void Form1::showReadySong() {
  if (isParsing()) return;
  QString text;
  if (m_statusLine == StatusLine::Ready) {
    const QString shown = WebBrowser1->LocationURL();
    const bool elsewhere = !samePage(shown, m_parsedAddress) && !samePage(shown, m_shownAtHit);
    // Once the browser has moved on, only the parsed page itself brings the
    // completion message back.
    if (elsewhere) m_shownAtHit.clear();
    text = elsewhere ? kReadyElsewhere.arg(songNameForStatus(readySongName())) : m_completionMessage;
  } else if (m_statusLine == StatusLine::Saving) {
    switch (m_savingState) {
      case DownloadWindow::State::Connecting:
      case DownloadWindow::State::Running:
        // A progress window closed while it ran was closed to cancel it.
        text = m_saving ? kSaving.arg(m_savingName) : kSaveCancelled.arg(m_savingName);
        break;
      case DownloadWindow::State::Completed:
        text = kSaved.arg(m_savingName);
        break;
      case DownloadWindow::State::Failed:
        text = kSaveFailed.arg(m_savingName);
        break;
      case DownloadWindow::State::Cancelled:
        text = kSaveCancelled.arg(m_savingName);
        break;
    }
  } else {
    return;  // the notice
  }
  if (Label4->text() != text) Label4->setCaption(text);
}

}  // namespace sorvik
