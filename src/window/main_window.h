// The program's one window, Form1: the embedded browser, the address fields
// and buttons below it, the notices and the clock, and the hidden state that
// the parse, download and navigation commands share.
#pragma once

#include <QPointer>
#include <QString>
#include <QVariant>
#include <QWidget>

#include "window/browser_session.h"
#include "window/settings.h"
#include "window/status_line.h"

class QComboBox;
class QLineEdit;
class QPushButton;
class QScreen;
class QScrollBar;
class QShortcut;
class QTimer;

namespace sorvik {

class BrowserEvents;
class CaptionLabel;
class PageParse;
struct ParseOutcome;
class TextField;
class WebBrowser;
namespace test {
struct Form1Access;
}

// Where a window of `size` (its frame, as far as it is known) goes in a
// screen's `available` area: centred on each axis where it fits, else at the
// area's start, so that its title bar and top-left corner stay visible.
QPoint placedTopLeft(const QRect& available, const QSize& size);

// A fixed-size tool window with a close button only, placed inside the
// screen's available area (centred when it fits) and kept off the taskbar.
// Where its frame fits the available area it is exactly as drawn; on a
// smaller screen it is as large as the area allows, its browser smaller so
// that the controls below stay in view, and whatever still does not fit
// scrolls (small_screen.cpp).
// The constructor starts loading the start page first, then creates every
// other control, starts both timers and runs the start-up steps
// (Form_Load); the caller shows the window. Closing it ends
// the program.
//
// The controls are public, under the names the program's vocabulary gives
// them, so that tests can use them as a user would; the hidden state, the
// timers and the event source are private. The window owns all of them; the
// pointers stay valid for its whole life and are never reseated.

class Form1 : public QWidget {
  Q_OBJECT
 public:
  // Pages are made in the session's profile; the session must outlive the
  // window.
  Form1(const WindowSettings& settings, const BrowserSession& session, QWidget* parent = nullptr);
  ~Form1() override;

  // The built-in addresses: the home page (start-up, Text2, "主页") and the
  // support forum (the thanks line).
  const WindowSettings& settings() const { return m_settings; }

  // The embedded browser, the upper part of the window.
  WebBrowser* WebBrowser1 = nullptr;

  // Row 1: the current-page address, rewritten from the browser every tick of Timer1.
  CaptionLabel* Label2 = nullptr;  // "当前网页地址："
  TextField* Text4 = nullptr;
  QPushButton* Command4 = nullptr;  // "主页"
  QPushButton* Command1 = nullptr;  // "解析当前网页"
  CaptionLabel* Label5 = nullptr;   // red notice

  // Row 2: the address entry.
  CaptionLabel* Label3 = nullptr;   // "输入Sorvik网址："
  TextField* Text2 = nullptr;       // starts with the home page address (or the start address)
  QPushButton* Command2 = nullptr;  // "打开地址"
  QPushButton* Command5 = nullptr;  // "解析地址"
  CaptionLabel* Label6 = nullptr;   // red notice
  CaptionLabel* Label11 = nullptr;  // the clock, rewritten every tick of Timer2

  // Row 3: download, the notice that becomes the status line, credits.
  QPushButton* Command6 = nullptr;  // "下载", disabled until a parse finds a media address
  CaptionLabel* Label4 = nullptr;   // the notice; a successful parse shows its message here
  CaptionLabel* Label7 = nullptr;   // the author credit
  CaptionLabel* Label10 = nullptr;  // the thanks line; clicking it opens the forum

  // True from the click of a parse command until its outcome is shown; the
  // parse buttons are disabled meanwhile and Esc cancels it.
  bool isParsing() const { return !m_parse.isNull(); }

 protected:
  bool event(QEvent* event) override;
  void showEvent(QShowEvent* event) override;
  void wheelEvent(QWheelEvent* event) override;
  void closeEvent(QCloseEvent* event) override;

 private slots:
  void Timer1_Timer();
  void Timer2_Timer();

  // The parse and download commands (parse_commands.cpp).
  void Command1_Click();  // "解析当前网页": parses the page whose address Text4 shows
  void Command5_Click();  // "解析地址": parses the address typed into Text2
  void Command6_Click();  // "下载": saves the media at Text3 through the browser

  // The navigation commands and events (navigation_commands.cpp).
  void Command2_Click();  // "打开地址": opens the text of Text2, as it is
  void Command4_Click();  // "主页": opens the home page
  void Label10_Click();   // the thanks line: opens the support forum
  void Text2_Click();     // a click into the address entry empties it while it holds its first text
  // A page asks for a new window: its address opens in this browser instead.
  void Web_V1_NewWindow(const QString& URL, qint32 Flags, const QString& TargetFrameName, QVariant& PostData,
                        const QString& Headers, bool& Processed);

 private:
  // The media address of the last hit, as a plain string.
  QString Text3;

  void createBrowser();
  void createControls();
  void setFocusOrder();
  void connectCommands();
  void Form_Load();
  void askForNoTaskbarEntryLater();

  // The fit to a small screen (small_screen.cpp): the window's size, the
  // browser's, the rows below it and the scroll bars, for the screen's
  // available area and the frame's margins as known now.
  void createScrollBars();
  void fitToScreen();
  void refitWhenFramed();
  void followScreen(QScreen* screen);
  QList<QWidget*> placedControls() const;
  void scrollContentTo(QPoint offset);
  void showInView(QWidget* focused);

  // The client area and the browser as drawn.
  static const QSize kDesignedClientArea;
  static const QRect kDesignedBrowser;

  // What both parse commands do, with the page address in `addressField`:
  // start the fetch, and show that it runs.
  void parsePage(const QLineEdit* addressField, const QString& completionMessage);
  // A parse of `address` as the parse commands make theirs, started; the
  // caller owns it. `savedFolder`: where a list's songs are looked up.
  PageParse* startParse(const QString& address, const QString& savedFolder = {}) const;
  void showParsing(bool parsing);
  void showParseOutcome(const ParseOutcome& outcome, const QString& completionMessage);
  void cancelParse();
  // A parse that found a list of songs opens it in a window of its own
  // (song_list_commands.cpp), whose saves read and download as "下载" does.
  void openSongList(const ParseOutcome& outcome);
  // Whether closing may end the program: running downloads, and song lists
  // saving their songs, are not dropped unasked; on yes they are stopped.
  bool confirmQuit();
  // The status line while a media address is ready or being saved: which
  // song "下载" saves, or how its saving goes. Rewritten at every tick of
  // Timer1 and whenever either changes.
  void showReadySong();
  QString readySongName() const;
  void followSaving(MediaDownload* download, const QString& name, bool namedByFile);
  // `name` cut in the middle to `room` pixels of the status line (a song's
  // room when 0).
  QString songNameForStatus(const QString& name, int room = 0) const;
  void setReadySongHints();

  // What a test reads or sets of the hidden state (tests/support).
  friend struct test::Form1Access;

  // Hidden state. Combo1 is the charset selector: its text is the charset name
  // that the parse commands pass on ("GB2312" from start-up on). It is never
  // shown and never takes the focus.
  QComboBox* Combo1 = nullptr;
  // The last non-empty page source that a parse fetched. A plain string, so
  // that line breaks survive.
  QString Text1;
  // The title of the page whose media address Text3 holds; the download is
  // named after it. Empty when that page had none.
  QString mediaTitle;
  QString mediaPage;  // that page's address, for the tags of its song's audio

  // The browser's event source, bound at start-up; its NewWindow reaches
  // Web_V1_NewWindow. Owned by the browser.
  BrowserEvents* Web_V1 = nullptr;

  // The address timer (500 ms) and the clock timer (1000 ms), running from
  // creation on.
  QTimer* Timer1 = nullptr;
  QTimer* Timer2 = nullptr;

  WindowSettings m_settings;
  BrowserSession m_session;
  QPointer<PageParse> m_parse;            // the parse under way, if any
  QString m_text2Given;                   // the text the program put into Text2
  StatusLine m_statusLine;                // what Label4 follows after a parse
  QShortcut* m_cancelShortcut = nullptr;  // Esc, while a parse runs
  QScrollBar* m_across = nullptr;         // shown when the controls are wider than the window
  QScrollBar* m_down = nullptr;           // shown when they are taller
  QPoint m_scrolled;                      // how far the controls are scrolled
  int m_rowsUp = 0;                       // how far the rows below the browser moved up
  QMargins m_fitFrame;                    // the frame's margins the fit was made for
  QPointer<QScreen> m_watchedScreen;      // whose available area the fit follows
  QMetaObject::Connection m_followFocus;  // scrolls the focused control into view
};

}  // namespace sorvik
