// The main window on the real engine, headless, with a loopback home page:
// its controls as the user first sees them, the start-up steps, the two
// timers, the focus order and the window's own settings.
#include <QComboBox>
#include <QFontInfo>
#include <QPushButton>
#include <QSignalSpy>
#include <QTest>
#include <QTimer>
#include <QWebEngineProfile>
#include <atomic>
#include <limits>
#include <memory>

#include "browser/web_browser.h"
#include "browser_session.h"
#include "loopback_server.h"
#include "qt_test_main.h"
#include "window/caption_label.h"
#include "window/clock_text.h"
#include "window/main_window.h"
#include "window/text_field.h"

namespace sorvik {

namespace {

// Generous: the engine is slow on a busy machine, and a wait ends as soon
// as its condition holds.
constexpr int kTimeoutMs = 30000;

const std::string kHomePath = "/play/id_1142340998430352635.html";

std::string page(const std::string& title, const std::string& body = {}) {
  return "<!DOCTYPE html><html><head><meta charset=\"utf-8\"><title>" + title + "</title></head><body>" +
         body + "</body></html>";
}

}  // namespace

class MainWindowTest : public QObject {
  Q_OBJECT
 private slots:
  void initTestCase();
  void cleanupTestCase();
  void init();
  void cleanup();

  void controlsAtOpen_data();
  void controlsAtOpen();
  void window();
  void controlsDoNotOverlap();
  void startUpLoadsTheHomePage();
  void hiddenState();
  void addressFieldFollowsTheBrowser();
  void clockIsFilledBeforeShowAndTicks();
  void labelsFitTheirCaptions();
  void clicksAreReported();
  void focusOrder();
  void newWindowOpensInTheBrowser();

 private:
  QString home() const { return QString::fromStdString(m_server.url(kHomePath)); }
  QWidget* control(const QString& name) const { return m_window->findChild<QWidget*>(name); }
  void showAndActivate();

  test::LoopbackServer m_server;
  std::atomic<int> m_homeRequests = 0;
  std::unique_ptr<test::TestSession> m_browser;
  std::unique_ptr<Form1> m_window;
  QDateTime m_createdFrom;  // the clock around the window's construction
  QDateTime m_createdUntil;
};

void MainWindowTest::initTestCase() {
  auto& http = m_server.server();
  http.Get(kHomePath, [this](const httplib::Request&, httplib::Response& res) {
    ++m_homeRequests;
    res.set_content(page("home", "<p>播放页</p>"), "text/html; charset=utf-8");
  });
  http.Get("/opener.html", [](const httplib::Request&, httplib::Response& res) {
    res.set_content(page("opener", R"(<script>window.open("/second.html");</script>)"), "text/html");
  });
  http.Get("/second.html", [](const httplib::Request&, httplib::Response& res) {
    res.set_content(page("second"), "text/html");
  });
  // The engine keeps idle connections open; without this, stop() would wait
  // out their keep-alive time.
  http.set_keep_alive_max_count(1);
  m_server.start();
  m_browser = std::make_unique<test::TestSession>();
}

void MainWindowTest::cleanupTestCase() {
  m_browser.reset();
  m_server.stop();
}

void MainWindowTest::init() {
  m_homeRequests = 0;
  m_createdFrom = QDateTime::currentDateTime();
  m_window = std::make_unique<Form1>(WindowSettings{home(), QStringLiteral("http://127.0.0.1:9/forum")},
                                     m_browser->session());
  m_createdUntil = QDateTime::currentDateTime();
}

void MainWindowTest::cleanup() { m_window.reset(); }

void MainWindowTest::showAndActivate() {
  m_window->show();
  QVERIFY(QTest::qWaitForWindowActive(m_window.get(), kTimeoutMs));
}

void MainWindowTest::controlsAtOpen_data() {
  QTest::addColumn<QString>("name");
  QTest::addColumn<QString>("text");    // caption or initial text; null: not compared here
  QTest::addColumn<QRect>("geometry");  // pixels; for labels only the top-left, they fit their caption
  QTest::addColumn<qreal>("points");    // "宋体" at this size; 0: the toolkit's default font
  QTest::addColumn<bool>("bold");
  QTest::addColumn<QColor>("color");  // text colour; invalid: the default
  QTest::addColumn<bool>("enabled");

  const QColor none;
  const QString home = this->home();
  auto row = [](const char* name) -> QTestData& { return QTest::newRow(name) << QString::fromLatin1(name); };
  row("WebBrowser1") << QString() << QRect(8, 0, 1033, 585) << 0.0 << false << none << true;
  row("Label2") << "当前网页地址：" << QRect(30, 601, 0, 0) << 10.5 << false << none << true;
  row("Text4") << "" << QRect(128, 596, 385, 25) << 10.5 << false << none << true;
  row("Command4") << "主页" << QRect(528, 592, 89, 33) << 0.0 << false << none << true;
  row("Command1") << "解析当前网页" << QRect(632, 592, 89, 33) << 0.0 << false << none << true;
  row("Label5") << "仅限于学习交流" << QRect(859, 600, 0, 0) << 12.0 << true << QColor(255, 0, 0) << true;
  row("Label3") << "输入Sorvik网址：" << QRect(16, 649, 0, 0) << 10.5 << false << none << true;
  row("Text2") << home << QRect(128, 644, 385, 25) << 10.5 << false << none << true;
  row("Command2") << "打开地址" << QRect(528, 640, 89, 33) << 0.0 << false << none << true;
  row("Command5") << "解析地址" << QRect(632, 640, 89, 33) << 0.0 << false << none << true;
  row("Label6") << "不得用于商业用途！" << QRect(842, 632, 0, 0) << 12.0 << true << QColor(255, 0, 0) << true;
  row("Label11") << QString() << QRect(850, 664, 0, 0) << 10.5 << false << QColor(0, 64, 0) << true;
  row("Command6") << "下载" << QRect(528, 688, 89, 33) << 0.0 << false << none << false;
  row("Label4") << "下载的视频归原作者所有，如果侵犯了你的权益，请发邮件至：dl@example.com"
                << QRect(8, 697, 0, 0) << 10.5 << false << QColor(0, 0, 255) << true;
  row("Label7") << "作者：Sorvik爱好者" << QRect(632, 697, 0, 0) << 10.5 << false << none << true;
  row("Label10") << "感谢Tarnel论坛提供技术支持!" << QRect(824, 697, 0, 0) << 10.5 << false << none << true;
}

void MainWindowTest::controlsAtOpen() {
  QFETCH(QString, name);
  QFETCH(QString, text);
  QFETCH(QRect, geometry);
  QFETCH(qreal, points);
  QFETCH(bool, bold);
  QFETCH(QColor, color);
  QFETCH(bool, enabled);

  m_window->show();
  QWidget* widget = control(name);
  QVERIFY(widget);
  QVERIFY(widget->isVisible());
  QCOMPARE(widget->isEnabled(), enabled);

  if (auto* label = qobject_cast<CaptionLabel*>(widget)) {
    if (!text.isNull()) QCOMPARE(label->text(), text);
    QCOMPARE(label->pos(), geometry.topLeft());
    QCOMPARE(label->size(), label->sizeHint());
    QVERIFY(!label->autoFillBackground());
    QCOMPARE(label->alignment() & Qt::AlignHorizontal_Mask, Qt::AlignLeft);
    QCOMPARE(label->focusPolicy(), Qt::NoFocus);
  } else if (auto* field = qobject_cast<TextField*>(widget)) {
    QCOMPARE(field->geometry(), geometry);
    QCOMPARE(field->text(), text);
    QVERIFY(!field->isReadOnly());
    QCOMPARE(field->maxLength(), std::numeric_limits<int>::max());
    QCOMPARE(field->cursorPosition(), 0);  // a long address shows its beginning
  } else if (auto* button = qobject_cast<QPushButton*>(widget)) {
    QCOMPARE(button->geometry(), geometry);
    QCOMPARE(button->text(), text);
    QVERIFY(!button->isDefault());
    QVERIFY(!button->autoDefault());
  } else {
    QVERIFY(qobject_cast<WebBrowser*>(widget));
    QCOMPARE(widget->geometry(), geometry);
  }

  if (points > 0) {
    QCOMPARE(widget->font().pointSizeF(), points);
    QCOMPARE(widget->font().bold(), bold);
    // Chinese text in a Chinese face, never a Latin fallback.
    const QString family = QFontInfo(widget->font()).family();
    QVERIFY2(family == "SimSun" || family == "Noto Serif CJK SC", qPrintable(family));
  }
  if (color.isValid()) QCOMPARE(widget->palette().color(QPalette::WindowText), color);
}

void MainWindowTest::window() {
  QCOMPARE(m_window->windowTitle(), QStringLiteral("Sorvik下载工具V1.0 beta版（1.0.0）"));

  // Fixed size, close button only, not a taskbar window.
  QCOMPARE(m_window->size(), QSize(1061, 725));
  QCOMPARE(m_window->minimumSize(), m_window->maximumSize());
  const Qt::WindowFlags flags = m_window->windowFlags();
  QCOMPARE(flags & Qt::WindowType_Mask, Qt::Tool);
  QVERIFY(flags.testFlag(Qt::CustomizeWindowHint));
  QVERIFY(flags.testFlag(Qt::WindowCloseButtonHint));
  QVERIFY(!flags.testFlag(Qt::WindowMinimizeButtonHint));
  QVERIFY(!flags.testFlag(Qt::WindowMaximizeButtonHint));
  QVERIFY(m_window->autoFillBackground());
  QCOMPARE(m_window->palette().color(QPalette::Window), QColor(128, 128, 128));

  const QImage icon(QStringLiteral(":/sorvik/icon.png"));
  QCOMPARE(icon.size(), QSize(48, 48));
  QVERIFY(!icon.hasAlphaChannel());
  QVERIFY(m_window->windowIcon().availableSizes().contains(QSize(48, 48)));
}

// Labels fit their captions in whatever face the system has, and that may
// be wider than the one the layout was drawn for: no caption's letters may run
// into a neighbour or out of the window. (A label's box may: the blank right
// half of a closing full-width colon lies under the field next to it.)
void MainWindowTest::controlsDoNotOverlap() {
  m_window->show();
  auto drawn = [](const QWidget* widget) {
    const auto* label = qobject_cast<const QLabel*>(widget);
    if (!label) return widget->geometry();
    const QFontMetrics metrics = label->fontMetrics();
    return metrics.tightBoundingRect(label->text()).translated(label->pos() + QPoint(0, metrics.ascent()));
  };
  QList<QWidget*> shown;
  for (QWidget* child : m_window->findChildren<QWidget*>(Qt::FindDirectChildrenOnly))
    if (child->isVisible()) shown << child;
  QCOMPARE(shown.count(), 16);
  for (qsizetype i = 0; i < shown.count(); ++i) {
    QVERIFY2(m_window->rect().contains(drawn(shown[i])), qPrintable(shown[i]->objectName()));
    for (qsizetype j = i + 1; j < shown.count(); ++j)
      QVERIFY2(!drawn(shown[i]).intersects(drawn(shown[j])),
               qPrintable(shown[i]->objectName() + " and " + shown[j]->objectName()));
  }
}

void MainWindowTest::startUpLoadsTheHomePage() {
  // Navigate was called in the constructor; the page arrives from the loop.
  QTRY_VERIFY_WITH_TIMEOUT(m_homeRequests >= 1, kTimeoutMs);
  QTRY_COMPARE_WITH_TIMEOUT(m_window->WebBrowser1->title(), QStringLiteral("home"), kTimeoutMs);
  QCOMPARE(m_window->WebBrowser1->LocationURL(), home());
  QVERIFY(m_window->WebBrowser1->Silent());
  QCOMPARE(m_window->Web_V1, m_window->WebBrowser1->Object());
}

void MainWindowTest::hiddenState() {
  m_window->show();
  QComboBox* combo = m_window->Combo1;
  QCOMPARE(combo->currentText(), QStringLiteral("GB2312"));
  QStringList items;
  for (int i = 0; i < combo->count(); ++i) items << combo->itemText(i);
  QCOMPARE(items, (QStringList{"UTF-8", "GB2312", "Unicode"}));
  QVERIFY(!combo->isVisible());
  QCOMPARE(combo->focusPolicy(), Qt::NoFocus);

  // The page source keeps its line breaks.
  const QString source = QStringLiteral("<html>\r\n<body>\n第一行\r第二行</body>\r\n");
  m_window->Text1 = source;
  QCOMPARE(m_window->Text1, source);
}

void MainWindowTest::addressFieldFollowsTheBrowser() {
  TextField* field = m_window->Text4;
  QCOMPARE(field->text(), QString());  // no tick has come yet

  m_window->show();
  QTRY_COMPARE_WITH_TIMEOUT(field->text(), home(), kTimeoutMs);
  QCOMPARE(field->cursorPosition(), 0);

  // Typed text lasts until the next tick.
  field->setFocus();
  field->selectAll();
  QTest::keyClicks(field, "typed by hand");
  QCOMPARE(field->text(), QStringLiteral("typed by hand"));
  QTRY_COMPARE_WITH_TIMEOUT(field->text(), home(), kTimeoutMs);
}

void MainWindowTest::clockIsFilledBeforeShowAndTicks() {
  // Whatever second the constructor ran in, the label shows that second.
  QStringList possible;
  for (QDateTime t = m_createdFrom; t <= m_createdUntil.addSecs(1); t = t.addSecs(1))
    possible << clockText(t, QLocale::system());
  const QString first = m_window->Label11->text();
  QVERIFY2(possible.contains(first), qPrintable(first + " not in " + possible.join(" | ")));

  m_window->show();
  QTRY_VERIFY_WITH_TIMEOUT(m_window->Label11->text() != first, kTimeoutMs);
  QCOMPARE(m_window->Label11->size(), m_window->Label11->sizeHint());
}

void MainWindowTest::labelsFitTheirCaptions() {
  CaptionLabel* label = m_window->Label4;
  const QPoint topLeft = label->pos();
  const int width = label->width();

  label->setCaption(QStringLiteral("                           解析完成，请点击下载按键下载"));
  QCOMPARE(label->pos(), topLeft);
  QCOMPARE(label->size(), label->sizeHint());
  QVERIFY(label->width() < width);

  label->setCaption(QString(80, u'长'));
  QCOMPARE(label->pos(), topLeft);
  QCOMPARE(label->size(), label->sizeHint());
  QVERIFY(label->width() > width);
}

void MainWindowTest::clicksAreReported() {
  showAndActivate();
  QSignalSpy labelClicks(m_window->Label10, &CaptionLabel::clicked);
  QSignalSpy fieldClicks(m_window->Text2, &TextField::clicked);
  QTest::mouseClick(m_window->Label10, Qt::LeftButton);
  QTest::mouseClick(m_window->Text2, Qt::LeftButton);
  QTest::mouseClick(m_window->Text2, Qt::RightButton);
  QCOMPARE(labelClicks.count(), 1);
  QCOMPARE(fieldClicks.count(), 1);
}

void MainWindowTest::focusOrder() {
  showAndActivate();
  auto focusIsInBrowser = [this] {
    QWidget* focus = QApplication::focusWidget();
    return focus && (focus == m_window->WebBrowser1 || m_window->WebBrowser1->isAncestorOf(focus));
  };
  QVERIFY(focusIsInBrowser());

  // Tab from the address entry on, with the download button disabled and then enabled.
  const QList<QWidget*> withoutDownload = {m_window->Text4, m_window->Command4, m_window->Command1,
                                           m_window->Command5, m_window->Command2};
  for (bool downloadEnabled : {false, true}) {
    m_window->Command6->setEnabled(downloadEnabled);
    m_window->Text2->setFocus();
    QList<QWidget*> expected = withoutDownload;
    if (downloadEnabled) expected.prepend(m_window->Command6);
    for (QWidget* next : expected) {
      QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
      QCOMPARE(QApplication::focusWidget(), next);
    }
    // After the last button the order starts again with the browser.
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
    QVERIFY(focusIsInBrowser());
  }
}

void MainWindowTest::newWindowOpensInTheBrowser() {
  m_window->show();
  QTRY_COMPARE_WITH_TIMEOUT(m_window->WebBrowser1->title(), QStringLiteral("home"), kTimeoutMs);
  // Connected after the window's own handler, so called after it.
  QStringList urls;
  QList<bool> processed;
  connect(m_window->Web_V1, &BrowserEvents::NewWindow, this,
          [&](const QString& URL, qint32, const QString&, QVariant&, const QString&, bool& Processed) {
            urls << URL;
            processed << Processed;
          });
  m_window->WebBrowser1->Navigate(QString::fromStdString(m_server.url("/opener.html")));
  QTRY_COMPARE_WITH_TIMEOUT(m_window->WebBrowser1->title(), QStringLiteral("second"), kTimeoutMs);
  const QString second = QString::fromStdString(m_server.url("/second.html"));
  QCOMPARE(urls, QStringList{second});
  QCOMPARE(processed, QList<bool>{true});
  QCOMPARE(m_window->WebBrowser1->LocationURL(), second);
  int shown = 0;
  for (const QWidget* widget : QApplication::topLevelWidgets()) shown += widget->isVisible();
  QCOMPARE(shown, 1);
}

}  // namespace sorvik

SORVIK_QTEST_MAIN(sorvik::MainWindowTest)
#include "test_main_window.moc"
