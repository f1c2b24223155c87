// Form1 on real X screens of many sizes (run under xvfb-run, with no window
// manager; CMakeLists.txt gives each run its screen, panel and scale): where
// its frame fits the screen's available area it is exactly as drawn, and
// where it does not, the window lies inside that area and every control can
// be reached, by scrolling where it must.
//
// SORVIK_TEST_PANEL ("bottom:48", "top:32") makes room for a panel the way a
// desktop does, in _NET_WORKAREA on the root window; SORVIK_TEST_FITS says
// whether the drawn frame fits the area that is left (1) or not (0);
// SORVIK_TEST_FRAMED=1 when a window manager frames the window (run by
// with_window_manager.sh): the frame, title bar included, then counts.
#include <xcb/xcb.h>

#include <QApplication>
#include <QLabel>
#include <QPushButton>
#include <QScreen>
#include <QScrollBar>
#include <QTest>
#include <QWheelEvent>
#include <QWindow>
#include <algorithm>
#include <cstring>
#include <memory>

#include "browser/web_browser.h"
#include "browser_session.h"
#include "loopback_server.h"
#include "qt_test_main.h"
#include "window/caption_label.h"
#include "window/main_window.h"
#include "window/text_field.h"
#include "window/window_fit.h"

namespace sorvik {

namespace {

constexpr int kTimeoutMs = 30000;

QString described(const QRect& rect) {
  return QStringLiteral("%1,%2 %3x%4").arg(rect.x()).arg(rect.y()).arg(rect.width()).arg(rect.height());
}

// Sets _NET_WORKAREA on the root window as a desktop with a panel of
// `thickness` pixels at the top or the bottom would; what it sets stays while
// the connection is open.
class Panel {
 public:
  Panel() : m_connection(xcb_connect(nullptr, nullptr)) {}
  ~Panel() { xcb_disconnect(m_connection); }
  Panel(const Panel&) = delete;
  Panel& operator=(const Panel&) = delete;

  // A panel of `thickness` pixels at the "top" or the "bottom" edge.
  bool set(const QString& edge, int thickness) {
    if (xcb_connection_has_error(m_connection)) return false;
    const xcb_screen_t* screen = xcb_setup_roots_iterator(xcb_get_setup(m_connection)).data;
    const uint32_t top = edge == QLatin1String("top") ? uint32_t(thickness) : 0;
    const uint32_t area[4] = {0, top, screen->width_in_pixels,
                              uint32_t(screen->height_in_pixels - thickness)};
    const char name[] = "_NET_WORKAREA";
    std::unique_ptr<xcb_intern_atom_reply_t, decltype(&std::free)> atom(
        xcb_intern_atom_reply(m_connection, xcb_intern_atom(m_connection, 0, std::strlen(name), name),
                              nullptr),
        &std::free);
    if (!atom) return false;
    xcb_change_property(m_connection, XCB_PROP_MODE_REPLACE, screen->root, atom->atom, XCB_ATOM_CARDINAL, 32,
                        4, area);
    xcb_flush(m_connection);
    return true;
  }

 private:
  xcb_connection_t* m_connection;
};

}  // namespace

class SmallScreensTest : public QObject {
  Q_OBJECT
 private slots:
  void initTestCase();
  void cleanupTestCase();

  void asDrawnWhereTheFrameFits();
  void insideTheAvailableArea();
  void everyControlCanBeReached();
  void keyboardAndWheelScroll();
  // Last: it changes the available area.
  void followsAPanelThatComes();

 private:
  QScrollBar* bar(const char* name) const { return m_window->findChild<QScrollBar*>(name); }
  // The part of the client area that the scroll bars leave.
  QRect view() const;

  bool m_fits = false;
  test::LoopbackServer m_server;
  Panel m_panel;
  std::unique_ptr<test::TestSession> m_browser;
  std::unique_ptr<Form1> m_window;
};

void SmallScreensTest::initTestCase() {
  QCOMPARE(QGuiApplication::platformName(), QStringLiteral("xcb"));
  const QByteArray fits = qgetenv("SORVIK_TEST_FITS");
  QVERIFY2(fits == "0" || fits == "1", "SORVIK_TEST_FITS says whether the drawn frame fits");
  m_fits = fits == "1";
  const QString panel = QString::fromLatin1(qgetenv("SORVIK_TEST_PANEL"));
  if (!panel.isEmpty()) {
    const QRect before = QGuiApplication::primaryScreen()->availableGeometry();
    QVERIFY(m_panel.set(panel.section(u':', 0, 0), panel.section(u':', 1).toInt()));
    QTRY_VERIFY_WITH_TIMEOUT(QGuiApplication::primaryScreen()->availableGeometry() != before, kTimeoutMs);
  }
  m_server.server().Get(
      "/play/id_1142340998430352635.html", [](const httplib::Request&, httplib::Response& res) {
        res.set_content("<!DOCTYPE html><title>home</title><p>播放页</p>", "text/html; charset=utf-8");
      });
  m_server.server().set_keep_alive_max_count(1);
  m_server.start();
  m_browser = std::make_unique<test::TestSession>();
  m_window = std::make_unique<Form1>(
      WindowSettings{QString::fromStdString(m_server.url("/play/id_1142340998430352635.html")), QString()},
      m_browser->session());
  m_window->show();
  QVERIFY(QTest::qWaitForWindowExposed(m_window.get(), kTimeoutMs));
  if (qgetenv("SORVIK_TEST_FRAMED") == "1") {
    // Framed after it is mapped; the window fits itself to what is left.
    QTRY_VERIFY_WITH_TIMEOUT(m_window->frameGeometry().height() > m_window->height(), kTimeoutMs);
    QTRY_VERIFY_WITH_TIMEOUT(m_window->screen()->availableGeometry().contains(m_window->frameGeometry()),
                             kTimeoutMs);
  }
  QTRY_COMPARE_WITH_TIMEOUT(m_window->WebBrowser1->title(), QStringLiteral("home"), kTimeoutMs);
  qInfo("screen %s, available %s, window %s", qPrintable(described(m_window->screen()->geometry())),
        qPrintable(described(m_window->screen()->availableGeometry())),
        qPrintable(described(m_window->frameGeometry())));
}

void SmallScreensTest::cleanupTestCase() {
  m_window.reset();
  m_browser.reset();
  m_server.stop();
}

QRect SmallScreensTest::view() const {
  const QScrollBar* down = bar("verticalScrollBar");
  const QScrollBar* across = bar("horizontalScrollBar");
  return QRect(0, 0, down->isVisible() ? down->x() : m_window->width(),
               across->isVisible() ? across->y() : m_window->height());
}

void SmallScreensTest::asDrawnWhereTheFrameFits() {
  const QRect area = m_window->screen()->availableGeometry();
  const QSize drawn(1061, 725);
  // Without a window manager the frame is the client area.
  const QSize drawnFrame = drawn.grownBy(m_window->windowHandle()->frameMargins());
  QCOMPARE(area.width() >= drawnFrame.width() && area.height() >= drawnFrame.height(), m_fits);
  // Fixed either way: no resizing, no maximising.
  QCOMPARE(m_window->minimumSize(), m_window->maximumSize());
  if (!m_fits) {
    QVERIFY(m_window->width() < drawn.width() || m_window->height() < drawn.height());
    QVERIFY(m_window->WebBrowser1->width() >= kSmallestBrowser.width());
    QVERIFY(m_window->WebBrowser1->height() >= kSmallestBrowser.height());
    return;
  }
  QCOMPARE(m_window->size(), drawn);
  QCOMPARE(m_window->WebBrowser1->geometry(), QRect(8, 0, 1033, 585));
  QCOMPARE(m_window->Command6->geometry(), QRect(528, 688, 89, 33));
  QCOMPARE(m_window->Label4->pos(), QPoint(8, 697));
  QVERIFY(!bar("horizontalScrollBar")->isVisible());
  QVERIFY(!bar("verticalScrollBar")->isVisible());
}

void SmallScreensTest::insideTheAvailableArea() {
  const QRect area = m_window->screen()->availableGeometry();
  const QRect frame = m_window->frameGeometry();
  QVERIFY2(area.contains(frame), qPrintable(described(frame) + " in " + described(area)));
  // Centred in what is left.
  QVERIFY2(
      qAbs(frame.center().x() - area.center().x()) <= 1 && qAbs(frame.center().y() - area.center().y()) <= 1,
      qPrintable(described(frame) + " in " + described(area)));
}

// As a user would: each control is scrolled into view with the scroll bars
// (where there are any), and is then whole inside the window and the
// screen's available area, and on top where it is clicked.
void SmallScreensTest::everyControlCanBeReached() {
  QScrollBar* across = bar("horizontalScrollBar");
  QScrollBar* down = bar("verticalScrollBar");
  const QRect area = m_window->screen()->availableGeometry();
  int controls = 0;
  for (QWidget* control : m_window->findChildren<QWidget*>(Qt::FindDirectChildrenOnly)) {
    if (control->isHidden() || qobject_cast<QScrollBar*>(control)) continue;
    ++controls;
    // Where it lies with nothing scrolled, and the scroll that brings its far
    // edges into view.
    const QRect unscrolled = control->geometry().translated(across->value(), down->value());
    if (across->isVisible())
      across->setValue(std::clamp(unscrolled.right() + 1 - view().width(), 0, across->maximum()));
    if (down->isVisible())
      down->setValue(std::clamp(unscrolled.bottom() + 1 - view().height(), 0, down->maximum()));
    const QString name = control->objectName();
    QVERIFY2(view().contains(control->geometry()),
             qPrintable(name + " at " + described(control->geometry()) + " in " + described(view())));
    const QRect onScreen(control->mapToGlobal(QPoint(0, 0)), control->size());
    QVERIFY2(area.contains(onScreen), qPrintable(name + " at " + described(onScreen)));
    QWidget* hit = QApplication::widgetAt(onScreen.center());
    QVERIFY2(hit && (hit == control || control->isAncestorOf(hit)),
             qPrintable(name + " is covered by " + (hit ? hit->objectName() : QStringLiteral("nothing"))));
  }
  QCOMPARE(controls, 16);  // the browser and the fifteen controls below it
  if (across->isVisible()) across->setValue(0);
  if (down->isVisible()) down->setValue(0);
}

// Where the window scrolls: a control that takes the focus is scrolled into
// view, and the wheel over the window's own ground scrolls it.
void SmallScreensTest::keyboardAndWheelScroll() {
  QScrollBar* across = bar("horizontalScrollBar");
  QScrollBar* down = bar("verticalScrollBar");
  QScrollBar* scrolling = down->isVisible() ? down : across;
  if (!scrolling->isVisible()) QSKIP("nothing scrolls on this screen");
  scrolling->setValue(scrolling->maximum());
  m_window->Text4->setFocus();  // at the left, and at the top
  QVERIFY2(view().contains(m_window->Text4->geometry()), qPrintable(described(m_window->Text4->geometry())));

  scrolling->setValue(0);
  const QPoint ground = m_window->Label4->geometry().bottomRight() + QPoint(2, 2);  // grey, between controls
  QWheelEvent wheel(ground, m_window->mapToGlobal(ground), QPoint(), QPoint(0, -120), Qt::NoButton,
                    Qt::NoModifier, Qt::NoScrollPhase, false);
  QApplication::sendEvent(m_window.get(), &wheel);
  QVERIFY(scrolling->value() > 0);
  scrolling->setValue(0);
}

// A panel that comes takes room from the window, which fits itself again.
void SmallScreensTest::followsAPanelThatComes() {
  const QScreen* screen = m_window->screen();
  const QRect before = screen->availableGeometry();
  // The root window's property counts device pixels.
  const qreal scale = screen->devicePixelRatio();
  QVERIFY(m_panel.set(QStringLiteral("bottom"),
                      qRound((screen->geometry().height() - before.height() + 100) * scale)));
  QTRY_VERIFY_WITH_TIMEOUT(qAbs(screen->availableGeometry().height() - (before.height() - 100)) <= 1,
                           kTimeoutMs);
  const QRect area = m_window->screen()->availableGeometry();
  QTRY_VERIFY2_WITH_TIMEOUT(area.contains(m_window->frameGeometry()),
                            qPrintable(described(m_window->frameGeometry()) + " in " + described(area)),
                            kTimeoutMs);
  everyControlCanBeReached();
}

}  // namespace sorvik

SORVIK_QTEST_MAIN(sorvik::SmallScreensTest)
#include "test_small_screens.moc"
