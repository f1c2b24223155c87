// Keeping a window off the desktop's taskbar.
#pragma once

class QWidget;

namespace sorvik {

// Asks the window manager to give the shown top-level `window` no taskbar
// entry. Only X11 has a way to ask (the _NET_WM_STATE client message adding
// _NET_WM_STATE_SKIP_TASKBAR); on every other platform this does nothing.
// The request is for the native window that `window` has now: call it again
// when that changes (QEvent::WinIdChange). Without a window manager nobody
// acts on it.
void askForNoTaskbarEntry(QWidget* window);

}  // namespace sorvik
