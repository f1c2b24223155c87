// The main window on a real X server (run under xvfb-run, with no window
// manager): what it asks of the window manager - no taskbar entry, no
// minimise or maximise, a fixed size - and that closing it ends the program.
//
// Without a window manager nobody acts on the taskbar request, so the test
// watches the root window for the request itself, the way a window manager
// receives it, instead of reading back _NET_WM_STATE.
#include <xcb/xcb.h>

#include <QSignalSpy>
#include <QTest>
#include <QTimer>
#include <QWebEngineProfile>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <vector>

#include "browser/web_browser.h"
#include "browser_session.h"
#include "loopback_server.h"
#include "qt_test_main.h"
#include "window/main_window.h"

namespace sorvik {

namespace {

// Generous: the engine is slow on a busy machine, and a wait ends as soon
// as its condition holds.
constexpr int kTimeoutMs = 30000;

struct FreeReply {
  void operator()(void* reply) const { std::free(reply); }
};
template <typename T>
using Reply = std::unique_ptr<T, FreeReply>;

// A second connection to the X server that listens on the root window for
// what window managers are sent: map notifications and client messages.
class RootListener {
 public:
  RootListener() : m_connection(xcb_connect(nullptr, nullptr)) {
    if (xcb_connection_has_error(m_connection)) return;
    m_root = xcb_setup_roots_iterator(xcb_get_setup(m_connection)).data->root;
    const uint32_t mask = XCB_EVENT_MASK_SUBSTRUCTURE_NOTIFY;
    xcb_change_window_attributes(m_connection, m_root, XCB_CW_EVENT_MASK, &mask);
    xcb_flush(m_connection);
  }
  ~RootListener() { xcb_disconnect(m_connection); }
  RootListener(const RootListener&) = delete;
  RootListener& operator=(const RootListener&) = delete;

  bool connected() const { return m_root != XCB_WINDOW_NONE; }

  struct Event {
    uint8_t type;  // XCB_MAP_NOTIFY or XCB_CLIENT_MESSAGE
    xcb_window_t window;
    xcb_atom_t messageType;  // client messages only
    uint32_t data[5];
  };

  // Everything received so far, oldest first.
  const std::vector<Event>& events() {
    while (Reply<xcb_generic_event_t> event{xcb_poll_for_event(m_connection)}) {
      const uint8_t type = event->response_type & 0x7f;
      if (type == XCB_MAP_NOTIFY) {
        const auto* map = reinterpret_cast<const xcb_map_notify_event_t*>(event.get());
        m_events.push_back({type, map->window, XCB_ATOM_NONE, {}});
      } else if (type == XCB_CLIENT_MESSAGE) {
        const auto* message = reinterpret_cast<const xcb_client_message_event_t*>(event.get());
        Event e{type, message->window, message->type, {}};
        std::memcpy(e.data, message->data.data32, sizeof e.data);
        m_events.push_back(e);
      }
    }
    return m_events;
  }

  xcb_atom_t atom(const char* name) {
    Reply<xcb_intern_atom_reply_t> reply(xcb_intern_atom_reply(
        m_connection, xcb_intern_atom(m_connection, 0, static_cast<uint16_t>(std::strlen(name)), name),
        nullptr));
    return reply ? reply->atom : xcb_atom_t{XCB_ATOM_NONE};
  }

  // The 32-bit values of a window property; empty when it is not set.
  std::vector<uint32_t> property(xcb_window_t window, const char* name) {
    Reply<xcb_get_property_reply_t> reply(xcb_get_property_reply(
        m_connection, xcb_get_property(m_connection, 0, window, atom(name), XCB_GET_PROPERTY_TYPE_ANY, 0, 64),
        nullptr));
    if (!reply || reply->format != 32) return {};
    const auto* values = static_cast<const uint32_t*>(xcb_get_property_value(reply.get()));
    return std::vector<uint32_t>(values, values + xcb_get_property_value_length(reply.get()) / 4);
  }

 private:
  xcb_connection_t* m_connection;
  xcb_window_t m_root = XCB_WINDOW_NONE;
  std::vector<Event> m_events;
};

}  // namespace

class MainWindowX11Test : public QObject {
  Q_OBJECT
 private slots:
  void initTestCase();
  void cleanupTestCase();

  void asksForNoTaskbarEntryOnceMapped();
  void hasNoMinimiseOrMaximise();
  void fixedSizeAndCentred();
  void placedInsideTheScreen();
  // Last: it runs the application's event loop until the program would end.
  void closingEndsTheProgram();

 private:
  test::LoopbackServer m_server;
  std::unique_ptr<RootListener> m_listener;
  std::unique_ptr<test::TestSession> m_browser;
  std::unique_ptr<Form1> m_window;
};

void MainWindowX11Test::initTestCase() {
  QCOMPARE(QGuiApplication::platformName(), QStringLiteral("xcb"));
  m_server.server().Get("/play/id_1142340998430352635.html",
                        [](const httplib::Request&, httplib::Response& res) {
                          res.set_content("<!DOCTYPE html><title>home</title>", "text/html");
                        });
  m_server.server().set_keep_alive_max_count(1);
  m_server.start();

  // Listening before the window exists, so that nothing it sends is missed.
  m_listener = std::make_unique<RootListener>();
  QVERIFY(m_listener->connected());

  m_browser = std::make_unique<test::TestSession>();
  m_window = std::make_unique<Form1>(
      WindowSettings{QString::fromStdString(m_server.url("/play/id_1142340998430352635.html")), QString()},
      m_browser->session());
  m_window->show();
  QVERIFY(QTest::qWaitForWindowExposed(m_window.get(), kTimeoutMs));
  // The page's surface may make the native window anew: let it settle.
  QTRY_COMPARE_WITH_TIMEOUT(m_window->WebBrowser1->title(), QStringLiteral("home"), kTimeoutMs);
}

void MainWindowX11Test::cleanupTestCase() {
  m_window.reset();
  m_browser.reset();
  m_server.stop();
}

void MainWindowX11Test::asksForNoTaskbarEntryOnceMapped() {
  const auto window = static_cast<xcb_window_t>(m_window->winId());
  const xcb_atom_t state = m_listener->atom("_NET_WM_STATE");
  const xcb_atom_t skipTaskbar = m_listener->atom("_NET_WM_STATE_SKIP_TASKBAR");

  // The window manager acts on the request only for a mapped window: it has
  // to come after the map, for the native window the widget has now.
  auto askedAfterMap = [&] {
    bool mapped = false;
    for (const RootListener::Event& e : m_listener->events()) {
      if (e.window != window) continue;
      if (e.type == XCB_MAP_NOTIFY) mapped = true;
      if (mapped && e.type == XCB_CLIENT_MESSAGE && e.messageType == state && e.data[0] == 1 /* add */ &&
          e.data[1] == skipTaskbar)
        return true;
    }
    return false;
  };
  QTRY_VERIFY_WITH_TIMEOUT(askedAfterMap(), kTimeoutMs);
}

void MainWindowX11Test::hasNoMinimiseOrMaximise() {
  // The Motif hints that window managers read for the buttons and the
  // functions they offer: flags, functions, decorations, input mode, status.
  // Qt offers "resize" there whatever the size; the fixed size is in the
  // normal hints (fixedSizeAndCentred).
  const std::vector<uint32_t> hints =
      m_listener->property(static_cast<xcb_window_t>(m_window->winId()), "_MOTIF_WM_HINTS");
  QVERIFY(hints.size() >= 3);
  constexpr uint32_t hintFunctions = 1, hintDecorations = 2;
  constexpr uint32_t all = 1, minimize = 8, maximize = 16, close = 32;
  QVERIFY(hints[0] & hintFunctions);
  // With the "all" bit set, the bits that follow are the ones taken away.
  const uint32_t functions = (hints[1] & all) ? ~hints[1] : hints[1];
  QVERIFY(!(functions & minimize));
  QVERIFY(!(functions & maximize));
  QVERIFY(functions & close);
  if (hints[0] & hintDecorations) {
    constexpr uint32_t decorMinimize = 32, decorMaximize = 64;
    const uint32_t decorations = (hints[2] & all) ? ~hints[2] : hints[2];
    QVERIFY(!(decorations & decorMinimize));
    QVERIFY(!(decorations & decorMaximize));
  }
}

void MainWindowX11Test::fixedSizeAndCentred() {
  // WM_NORMAL_HINTS: flags, x, y, width, height, min width, min height, max width, max height, ...
  const std::vector<uint32_t> hints =
      m_listener->property(static_cast<xcb_window_t>(m_window->winId()), "WM_NORMAL_HINTS");
  QVERIFY(hints.size() >= 9);
  constexpr uint32_t minSize = 1 << 4, maxSize = 1 << 5;
  QVERIFY(hints[0] & minSize);
  QVERIFY(hints[0] & maxSize);
  QCOMPARE(QSize(int(hints[5]), int(hints[6])), QSize(1061, 725));
  QCOMPARE(QSize(int(hints[7]), int(hints[8])), QSize(1061, 725));

  // No window manager, no frame: the window is where the program put it.
  const QPointF offCentre =
      QRectF(m_window->geometry()).center() - QRectF(m_window->screen()->availableGeometry()).center();
  QVERIFY2(qAbs(offCentre.x()) <= 1 && qAbs(offCentre.y()) <= 1,
           qPrintable(QStringLiteral("%1,%2").arg(offCentre.x()).arg(offCentre.y())));
}

// Also run alone on a screen smaller than the window and at 1.5 times the
// scale (CMakeLists.txt): the window is never placed off the screen.
void MainWindowX11Test::placedInsideTheScreen() {
  const QRect area = m_window->screen()->availableGeometry();
  const QRect frame = m_window->frameGeometry();
  const QString where = QStringLiteral("frame %1,%2 %3x%4 in %5,%6 %7x%8")
                            .arg(frame.x())
                            .arg(frame.y())
                            .arg(frame.width())
                            .arg(frame.height())
                            .arg(area.x())
                            .arg(area.y())
                            .arg(area.width())
                            .arg(area.height());
  QVERIFY2(area.contains(frame.topLeft()), qPrintable(where));
  auto placed = [](int areaStart, int areaLength, int start, int length) {
    if (length > areaLength) return start == areaStart;
    return qAbs((start + length / 2) - (areaStart + areaLength / 2)) <= 1;
  };
  QVERIFY2(placed(area.left(), area.width(), frame.left(), frame.width()), qPrintable(where));
  QVERIFY2(placed(area.top(), area.height(), frame.top(), frame.height()), qPrintable(where));
}

// Qt keeps a tool window out of its last-window-closed rule unless told:
// the program would end with the last download window while Form1 is open.
// Qt applies that rule only inside the application's event loop.
void MainWindowX11Test::closingEndsTheProgram() {
  QSignalSpy lastClosed(qApp, &QGuiApplication::lastWindowClosed);
  QWidget firstDownload;  // stand-ins for download progress windows
  QWidget secondDownload;
  bool downloadOpenAtClose = false;
  int lastClosedBeforeClose = -1;
  QTimer::singleShot(0, qApp, [&] {
    firstDownload.show();
    firstDownload.close();  // leaves Form1 as the one window
    secondDownload.show();
    QTimer::singleShot(0, qApp, [&] {
      downloadOpenAtClose = secondDownload.isVisible();
      lastClosedBeforeClose = lastClosed.count();
      m_window->close();  // ends the program although a download window is open
    });
  });
  // Only if closing did not end the loop: fail rather than hang.
  QTimer::singleShot(30'000, qApp, [] { QCoreApplication::exit(1); });
  QCOMPARE(QCoreApplication::exec(), 0);
  QCOMPARE(lastClosedBeforeClose, 0);
  QVERIFY(downloadOpenAtClose);
}

}  // namespace sorvik

SORVIK_QTEST_MAIN(sorvik::MainWindowX11Test)
#include "test_main_window_x11.moc"
