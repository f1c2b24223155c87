/*
 * Builds one X11 client message about the window's taskbar entry and sends it to the root window,
 * where the window manager listens. Before that, two helpers wait for the server's replies to
 * learn the window's root and the two atoms the message needs. A failed lookup yields a NONE
 * value, and the request is then dropped unsent.
 */
#include "window/skip_taskbar.h"

#include <QGuiApplication>
#include <QWidget>

#if QT_CONFIG(xcb)
#include <xcb/xcb.h>

#include <cstdlib>
#include <cstring>
#include <memory>
#endif

namespace sorvik {

#if QT_CONFIG(xcb)
namespace {

// xcb allocates replies with malloc and leaves them to the caller, so unique_ptr has to release
// them with free(), not delete.
struct FreeReply {
  void operator()(void* reply) const { std::free(reply); }
};

xcb_atom_t internAtom(xcb_connection_t* connection, const char* name) {
  // The 0 is only_if_exists: the server creates a missing atom, so NONE means that the request
  // failed.
  const auto cookie = xcb_intern_atom(connection, 0, static_cast<uint16_t>(std::strlen(name)), name);
  std::unique_ptr<xcb_intern_atom_reply_t, FreeReply> reply(
      xcb_intern_atom_reply(connection, cookie, nullptr));
  return reply ? reply->atom : xcb_atom_t{XCB_ATOM_NONE};
}

xcb_window_t rootOf(xcb_connection_t* connection, xcb_window_t window) {
  std::unique_ptr<xcb_query_tree_reply_t, FreeReply> reply(
      xcb_query_tree_reply(connection, xcb_query_tree(connection, window), nullptr));
  return reply ? reply->root : xcb_window_t{XCB_WINDOW_NONE};
}

}  // namespace
#endif

void askForNoTaskbarEntry(QWidget* window) {
#if QT_CONFIG(xcb)
  // Under other platform plugins (offscreen, wayland) the X11 interface may
  // exist without a connection.
  if (QGuiApplication::platformName() != QLatin1String("xcb")) return;
  const auto* x11 = qGuiApp->nativeInterface<QNativeInterface::QX11Application>();
  xcb_connection_t* connection = x11 ? x11->connection() : nullptr;
  // Checked before winId(), which would create a native window for a widget that has none yet.
  if (!connection || !window->isVisible()) return;

  const auto id = static_cast<xcb_window_t>(window->winId());
  const xcb_window_t root = rootOf(connection, id);
  const xcb_atom_t state = internAtom(connection, "_NET_WM_STATE");
  const xcb_atom_t skipTaskbar = internAtom(connection, "_NET_WM_STATE_SKIP_TASKBAR");
  if (root == XCB_WINDOW_NONE || state == XCB_ATOM_NONE || skipTaskbar == XCB_ATOM_NONE) return;

  // The message format of the EWMH's _NET_WM_STATE request.
  constexpr uint32_t netWmStateAdd = 1;
  constexpr uint32_t sourceIsApplication = 1;
  xcb_client_message_event_t message{};
  message.response_type = XCB_CLIENT_MESSAGE;
  message.format = 32;
  message.window = id;
  message.type = state;
  message.data.data32[0] = netWmStateAdd;
  message.data.data32[1] = skipTaskbar;
  // One request can change two properties; zero means there is no second.
  message.data.data32[2] = 0;
  message.data.data32[3] = sourceIsApplication;
  // xcb_send_event sends exactly 32 bytes, the size of every X event.
  static_assert(sizeof(message) == 32);
  xcb_send_event(connection, 0, root,
                 XCB_EVENT_MASK_SUBSTRUCTURE_REDIRECT | XCB_EVENT_MASK_SUBSTRUCTURE_NOTIFY,
                 reinterpret_cast<const char*>(&message));
  // xcb buffers requests, so without the flush this one could sit in the client until later
  // traffic.
  xcb_flush(connection);
#else
  Q_UNUSED(window);
#endif
}

}  // namespace sorvik
