// The two parse commands, which fetch a play page and find its media address,
// and the download command, which saves the media through the browser.
#include <QComboBox>
#include <QPushButton>
#include <QShortcut>
#include <QUrl>
#include <QWebEngineProfile>

#include "browser/download_manager.h"
#include "browser/media_download.h"
#include "browser/web_browser.h"
#include "window/browser_cookies.h"
#include "window/caption_label.h"
#include "window/download_address.h"
#include "window/main_window.h"
#include "window/page_parse.h"
#include "window/text_field.h"

namespace sorvik {

namespace {

const QString kParsedWords = QStringLiteral("解析完成，请点击下载按键下载");
// The leading spaces tell the two commands' messages apart.
const QString kCurrentPageParsed = QString(27, u' ') + kParsedWords;
const QString kTypedAddressParsed = QString(24, u' ') + kParsedWords;
// Esc is the only way to cancel a parse: the line that shows it runs says so.
const QString kParsing = QStringLiteral("正在解析…（按 Esc 取消）");
const QString kParseCancelled = QStringLiteral("已取消解析");
const QString kParseFailed = QStringLiteral("解析失败：");
const QString kInvalidMediaAddress = QStringLiteral("媒体地址无效，未下载");
// A parse cancelled while a song is ready (a quoted name follows from arg()).
const QString kCancelledWhileReady = QStringLiteral("已取消解析；点击“下载”保存的仍是“%1”");

// Room for a song's name in the status line, which must not run into the
// author credit beside it: a longer name is cut in the middle (the tool tip
// of "下载" has it whole). When the line also names the copy the folder
// held, each name has less.
constexpr int kSongNameRoomPx = 220;
constexpr int kNameBesideCopyRoomPx = 100;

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

// The address and the charset are read now, at the click; the page is
// fetched and scanned on a worker while the window goes on (see PageParse).
void Form1::parsePage(const QLineEdit* addressField, const QString& completionMessage) {
  // The buttons are disabled while a parse runs; a click queued before that
  // does nothing.
  if (m_parse) return;
  const QString address = addressField->text();
  // A list's songs are looked up where the browser saves its downloads.
  m_parse = startParse(address, m_session.downloads->directory());
  m_parse->setParent(this);
  m_statusLine.parseStarted(address);
  connect(m_parse, &PageParse::finished, this, [this, completionMessage](const ParseOutcome& outcome) {
    m_parse->deleteLater();
    m_parse = nullptr;
    showParsing(false);
    showParseOutcome(outcome, completionMessage);
  });
  showParsing(true);
}

// What both parse commands and a song list's saves read a play page with:
// the charset of Combo1 and the fetch the browser would make.
PageParse* Form1::startParse(const QString& address, const QString& savedFolder) const {
  return new PageParse(
      address, Combo1->currentText(),
      browserFetchOptions(m_settings.fetchLimits, *m_session.profile, *m_session.cookies, address),
      savedFolder);
}

void Form1::showParsing(bool parsing) {
  Command1->setEnabled(!parsing);
  Command5->setEnabled(!parsing);
  m_cancelShortcut->setEnabled(parsing);
  if (parsing) {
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
  const PlayPage& page = outcome.page;
  if (page.outcome == PlayPage::Outcome::Cancelled) {
    // An earlier hit stays ready, and the status line says so.
    Label4->setCaption(Command6->isEnabled() ? kCancelledWhileReady.arg(songNameForStatus(readySongName()))
                                             : kParseCancelled);
    return;
  }
  if (page.failure == FetchFailure::None) Text1 = outcome.pageSource;
  if (page.outcome != PlayPage::Outcome::Found) {
    Command6->setEnabled(false);
    setReadySongHints();
    if (outcome.list)
      openSongList(outcome);
    else
      Label4->setCaption(kParseFailed + parseFailureText(outcome));
    return;
  }
  Text3 = QString::fromStdU16String(*page.scanned);
  mediaTitle = page.title ? QString::fromStdU16String(*page.title) : QString();
  mediaPage = outcome.address;
  Command6->setEnabled(true);
  setReadySongHints();
  Label4->setCaption(completionMessage);
  m_statusLine.hit(completionMessage, WebBrowser1->LocationURL());
}

// Esc: the fetch is abandoned; its outcome, Cancelled, says so.
void Form1::cancelParse() {
  if (m_parse) m_parse->cancel();
}

// The media address comes from a web page: only an http or https address is
// opened, and it is saved rather than shown, since the browser would play a
// video inline; the file is named after the play page's title. The button is
// disabled either way; another download needs another hit. From then on the
// status line follows the saving of that song, as its download reports it.
void Form1::Command6_Click() {
  // A click queued behind the one that disabled the button does nothing.
  if (!Command6->isEnabled()) return;
  if (const std::optional<QUrl> mediaUrl = downloadableUrl(Text3)) {
    MediaDownload* download =
        m_session.downloads->saveMedia(WebBrowser1->page(), *mediaUrl, mediaTitle, QUrl(mediaPage));
    followSaving(download, readySongName(), false);
  } else {
    Label4->setCaption(kInvalidMediaAddress);
    m_statusLine.showNotice();
  }
  Command6->setEnabled(false);
  setReadySongHints();
  showReadySong();
}

// The status line follows the last saving, a page's download too: named
// by its song, or, for a page's download (`namedByFile`), by its file as it
// is named at each change.
void Form1::followSaving(MediaDownload* download, const QString& name, bool namedByFile) {
  const int saving = m_statusLine.savingStarted(songNameForStatus(name));
  connect(download, &MediaDownload::statusChanged, this, [this, saving, download, name, namedByFile] {
    const MediaDownload::Status& status = download->status();
    const QString song = namedByFile ? status.fileName : name;
    const bool copy = !status.savedCopy.isEmpty();
    const int room = copy ? kNameBesideCopyRoomPx : kSongNameRoomPx;
    m_statusLine.savingRenamed(saving, songNameForStatus(song, room));
    if (copy) m_statusLine.savingFoundCopy(saving, songNameForStatus(status.savedCopy, room));
    m_statusLine.savingChanged(saving, download->state(), status.cancelAsked);
    showReadySong();
  });
  showReadySong();
}

QString Form1::readySongName() const {
  if (!mediaTitle.isEmpty()) return mediaTitle;
  const QString fileName = QUrl(Text3).fileName();
  return fileName.isEmpty() ? Text3 : fileName;
}

QString Form1::songNameForStatus(const QString& name, int room) const {
  return Label4->fontMetrics().elidedText(name, Qt::ElideMiddle, room > 0 ? room : kSongNameRoomPx);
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
  const std::optional<QString> text =
      m_statusLine.text(WebBrowser1->LocationURL(), songNameForStatus(readySongName()));
  if (text && Label4->text() != *text) Label4->setCaption(*text);
}

}  // namespace sorvik
