#include "window/main_window.h"

#include <QCloseEvent>
#include <QComboBox>
#include <QCoreApplication>
#include <QDateTime>
#include <QFont>
#include <QIcon>
#include <QLocale>
#include <QPushButton>
#include <QScreen>
#include <QShortcut>
#include <QTimer>
#include <QWindow>
#include <algorithm>

#include "browser/download_manager.h"
#include "browser/web_browser.h"
#include "window/caption_label.h"
#include "window/clock_text.h"
#include "window/page_parse.h"
#include "window/skip_taskbar.h"
#include "window/text_field.h"

namespace sorvik {

namespace {

// The layout is drawn in twips; 15 twips make one pixel at 96 dots per inch.
QRect fromTwips(int left, int top, int width, int height) {
  auto px = [](int twips) { return qRound(twips / 15.0); };
  return QRect(px(left), px(top), px(width), px(height));
}
QPoint fromTwips(int left, int top) { return fromTwips(left, top, 0, 0).topLeft(); }

// "宋体" with the GB2312 character set. Linux has no SimSun as a rule, and a
// QFont naming it alone falls back to a Latin face; the CJK serif that
// follows it in the list keeps Chinese text in a Song style face.
QFont songTi(qreal points, bool bold = false) {
  QFont font;
  font.setFamilies({QStringLiteral("SimSun"), QStringLiteral("Noto Serif CJK SC")});
  font.setPointSizeF(points);
  font.setBold(bold);
  return font;
}

const QColor kBackground(128, 128, 128);
const QColor kRed(255, 0, 0);
const QColor kDarkGreen(0, 64, 0);
const QColor kBlue(0, 0, 255);

constexpr int kAddressTimerMs = 500;
constexpr int kClockTimerMs = 1000;

const QString kTitle = QStringLiteral("Sorvik下载工具V1.0 beta版（1.0.0）");
const QString kContactNotice =
    QStringLiteral("下载的视频归原作者所有，如果侵犯了你的权益，请发邮件至：dl@example.com");
const QString kAuthorCredit = QStringLiteral("作者：Sorvik爱好者");

CaptionLabel* makeLabel(QWidget* parent, const QString& objectName, const QString& caption, QPoint topLeft,
                        const QFont& font, const QColor& color = QColor()) {
  auto* label = new CaptionLabel(parent);
  label->setObjectName(objectName);
  label->setFont(font);
  if (color.isValid()) {
    QPalette palette = label->palette();
    palette.setColor(QPalette::WindowText, color);
    label->setPalette(palette);
  }
  label->move(topLeft);
  label->setCaption(caption);
  return label;
}

TextField* makeTextField(QWidget* parent, const QString& objectName, const QRect& geometry) {
  auto* field = new TextField(parent);
  field->setObjectName(objectName);
  field->setFont(songTi(10.5));
  field->setGeometry(geometry);
  return field;
}

// Sets a field's text with the caret at its start, so that a long address
// shows its beginning rather than its end.
void showFromStart(QLineEdit* field, const QString& text) {
  field->setText(text);
  field->setCursorPosition(0);
}

QPushButton* makeButton(QWidget* parent, const QString& objectName, const QString& caption,
                        const QRect& geometry) {
  auto* button = new QPushButton(caption, parent);
  button->setObjectName(objectName);
  button->setGeometry(geometry);
  button->setAutoDefault(false);  // no button answers Enter for the window
  button->setDefault(false);
  return button;
}

}  // namespace

const QSize Form1::kDesignedClientArea = fromTwips(0, 0, 15915, 10875).size();
const QRect Form1::kDesignedBrowser = fromTwips(120, 0, 15495, 8775);

QPoint placedTopLeft(const QRect& available, const QSize& size) {
  auto start = [](int areaStart, int areaLength, int length) {
    return areaStart + std::max(0, (areaLength - length) / 2);
  };
  return {start(available.left(), available.width(), size.width()),
          start(available.top(), available.height(), size.height())};
}

Form1::Form1(const WindowSettings& settings, const BrowserSession& session, QWidget* parent)
    : QWidget(parent, Qt::Tool | Qt::CustomizeWindowHint | Qt::WindowTitleHint | Qt::WindowCloseButtonHint),
      m_settings(settings),
      m_session(session) {
  // The browser and its first navigation come before everything else: the
  // engine asks for the home page while the rest of the window is built,
  // and nothing below is needed to show it.
  createBrowser();
  setObjectName(QStringLiteral("Form1"));
  setWindowTitle(kTitle);
  setWindowIcon(QIcon(QStringLiteral(":/sorvik/icon.png")));
  // Qt leaves tool windows out of its last-window-closed rule: without this,
  // closing the last download window would end the program under this one.
  setAttribute(Qt::WA_QuitOnClose, true);

  QPalette palette = this->palette();
  palette.setColor(QPalette::Window, kBackground);
  setPalette(palette);
  setAutoFillBackground(true);

  setFixedSize(kDesignedClientArea);
  createControls();
  setFocusOrder();
  connectCommands();
  createScrollBars();
  fitToScreen();

  Timer1 = new QTimer(this);
  Timer1->setObjectName(QStringLiteral("Timer1"));
  connect(Timer1, &QTimer::timeout, this, &Form1::Timer1_Timer);
  Timer1->start(kAddressTimerMs);
  Timer2 = new QTimer(this);
  Timer2->setObjectName(QStringLiteral("Timer2"));
  connect(Timer2, &QTimer::timeout, this, &Form1::Timer2_Timer);
  Timer2->start(kClockTimerMs);

  Form_Load();
}

Form1::~Form1() { disconnect(m_followFocus); }

// The browser, its event source bound and silent before its first
// navigation, so that the first page's new-window requests reach the handler
// and no script dialog of it ever opens; then that navigation.
void Form1::createBrowser() {
  WebBrowser1 = new WebBrowser(m_session.profile, this);
  WebBrowser1->setObjectName(QStringLiteral("WebBrowser1"));
  WebBrowser1->setGeometry(kDesignedBrowser);
  Web_V1 = WebBrowser1->Object();
  connect(Web_V1, &BrowserEvents::NewWindow, this, &Form1::Web_V1_NewWindow);
  WebBrowser1->setSilent(true);
  m_text2Given = m_settings.startAddress.isEmpty() ? m_settings.homePageAddress : m_settings.startAddress;
  WebBrowser1->Navigate(m_text2Given);
}

void Form1::createControls() {
  const QFont text = songTi(10.5);
  const QFont notice = songTi(12, true);

  Label2 =
      makeLabel(this, QStringLiteral("Label2"), QStringLiteral("当前网页地址："), fromTwips(450, 9022), text);
  Text4 = makeTextField(this, QStringLiteral("Text4"), fromTwips(1920, 8940, 5775, 375));
  Command4 =
      makeButton(this, QStringLiteral("Command4"), QStringLiteral("主页"), fromTwips(7920, 8880, 1335, 495));
  Command1 = makeButton(this, QStringLiteral("Command1"), QStringLiteral("解析当前网页"),
                        fromTwips(9480, 8880, 1335, 495));
  Label5 = makeLabel(this, QStringLiteral("Label5"), QStringLiteral("仅限于学习交流"), fromTwips(12885, 9000),
                     notice, kRed);

  Label3 = makeLabel(this, QStringLiteral("Label3"), QStringLiteral("输入Sorvik网址："), fromTwips(240, 9742),
                     text);
  Text2 = makeTextField(this, QStringLiteral("Text2"), fromTwips(1920, 9660, 5775, 375));
  showFromStart(Text2, m_text2Given);
  Command2 = makeButton(this, QStringLiteral("Command2"), QStringLiteral("打开地址"),
                        fromTwips(7920, 9600, 1335, 495));
  Command5 = makeButton(this, QStringLiteral("Command5"), QStringLiteral("解析地址"),
                        fromTwips(9480, 9600, 1335, 495));
  Label6 = makeLabel(this, QStringLiteral("Label6"), QStringLiteral("不得用于商业用途！"),
                     fromTwips(12630, 9480), notice, kRed);
  // Start-up writes the first clock text.
  Label11 = makeLabel(this, QStringLiteral("Label11"), QString(), fromTwips(12750, 9960), text, kDarkGreen);

  Command6 =
      makeButton(this, QStringLiteral("Command6"), QStringLiteral("下载"), fromTwips(7920, 10320, 1335, 495));
  Command6->setEnabled(false);
  Label4 = makeLabel(this, QStringLiteral("Label4"), kContactNotice, fromTwips(120, 10462), text, kBlue);
  Label7 = makeLabel(this, QStringLiteral("Label7"), kAuthorCredit, fromTwips(9480, 10462), text);
  Label10 = makeLabel(this, QStringLiteral("Label10"), QStringLiteral("感谢Tarnel论坛提供技术支持!"),
                      fromTwips(12360, 10455), text);

  Combo1 = new QComboBox(this);
  Combo1->setObjectName(QStringLiteral("Combo1"));
  Combo1->setFocusPolicy(Qt::NoFocus);
  Combo1->hide();
}

void Form1::setFocusOrder() {
  // Tab skips a disabled widget, so the download button takes its place in
  // the order only while it is enabled.
  QWidget* const order[] = {WebBrowser1, Text2, Command6, Text4, Command4, Command1, Command5, Command2};
  for (std::size_t i = 1; i < std::size(order); ++i) setTabOrder(order[i - 1], order[i]);
  // The first of the order has the focus when the window opens.
  WebBrowser1->setFocus();
}

// Each handled event of a control reaches its handler; Web_V1 is bound with
// the browser (createBrowser).
void Form1::connectCommands() {
  connect(Command1, &QPushButton::clicked, this, &Form1::Command1_Click);
  connect(Command5, &QPushButton::clicked, this, &Form1::Command5_Click);
  connect(Command6, &QPushButton::clicked, this, &Form1::Command6_Click);
  connect(Command2, &QPushButton::clicked, this, &Form1::Command2_Click);
  connect(Command4, &QPushButton::clicked, this, &Form1::Command4_Click);
  connect(Label10, &CaptionLabel::clicked, this, &Form1::Label10_Click);
  connect(Text2, &TextField::clicked, this, &Form1::Text2_Click);
  // Enter in the address entry opens the address, as in a browser's address bar.
  connect(Text2, &QLineEdit::returnPressed, this, &Form1::Command2_Click);
  // Esc cancels a parse wherever the focus is in the window, the browser
  // included; only while one runs, so that pages have their Esc otherwise.
  m_cancelShortcut = new QShortcut(QKeySequence(Qt::Key_Escape), this);
  m_cancelShortcut->setContext(Qt::WindowShortcut);
  m_cancelShortcut->setEnabled(false);
  connect(m_cancelShortcut, &QShortcut::activated, this, &Form1::cancelParse);
  // A file a page saves on its own is followed by the status line as "下载" is.
  connect(m_session.downloads, &DownloadManager::pageDownloadAdded, this,
          [this](MediaDownload* download) { followSaving(download, download->status().fileName, true); });
}

// Runs once, after the controls exist and before the window is shown; the
// first navigation went out before them (createBrowser).
void Form1::Form_Load() {
  Label11->setCaption(clockText(QDateTime::currentDateTime(), QLocale::system()));
  Combo1->addItem(QStringLiteral("UTF-8"));
  Combo1->addItem(QStringLiteral("GB2312"));
  Combo1->addItem(QStringLiteral("Unicode"));
  Combo1->setCurrentText(QStringLiteral("GB2312"));
}

// Whatever the browser reports goes into the field, at every tick: text the
// user typed there is overwritten.
void Form1::Timer1_Timer() {
  showFromStart(Text4, WebBrowser1->LocationURL());
  showReadySong();
}

void Form1::Timer2_Timer() {
  Label11->setCaption(clockText(QDateTime::currentDateTime(), QLocale::system()));
}

bool Form1::event(QEvent* event) {
  // The native window is made anew when the browser's surface needs another
  // kind of window; the new one has to be kept off the taskbar as well.
  if (event->type() == QEvent::WinIdChange && isVisible()) askForNoTaskbarEntryLater();
  // The window manager frames the window after it is shown, and moves it.
  if (event->type() == QEvent::Move && isVisible()) refitWhenFramed();
  return QWidget::event(event);
}

void Form1::showEvent(QShowEvent* event) {
  QWidget::showEvent(event);
  if (event->spontaneous()) return;
  askForNoTaskbarEntryLater();
  if (!m_watchedScreen) {
    connect(windowHandle(), &QWindow::screenChanged, this, &Form1::followScreen);
    followScreen(screen());
  }
}

void Form1::closeEvent(QCloseEvent* event) {
  // Downloads still running are not dropped unasked; the user may go on.
  if (!confirmQuit()) {
    event->ignore();
    return;
  }
  QWidget::closeEvent(event);
  // A fetch still running is abandoned; its worker ends on its own.
  if (event->isAccepted() && m_parse) delete m_parse;
  // Closing the window ends the program, whatever other windows (downloads)
  // are open.
  if (event->isAccepted()) QCoreApplication::quit();
}

// The request is about a mapped window, and showEvent comes before the
// window is mapped: it goes out from the event loop, after the map request.
void Form1::askForNoTaskbarEntryLater() {
  QTimer::singleShot(0, this, [this] { askForNoTaskbarEntry(this); });
}

}  // namespace sorvik
