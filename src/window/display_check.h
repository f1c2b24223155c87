// Whether the window can open at all: without a graphical display the
// toolkit aborts with a message of its own, which tells the user nothing.
#pragma once

namespace sorvik {

// True when the toolkit will find a display: a platform other than X11 was
// asked for (-platform, QT_QPA_PLATFORM: offscreen, vnc, wayland ...), the X
// server of DISPLAY (or of -display) accepts a connection, or WAYLAND_DISPLAY
// is set and Qt's Wayland plugin is installed. Call before the application
// object exists.
bool graphicalDisplayReachable(int argc, char* argv[]);

// The one line said when it is not.
inline constexpr const char* kNoDisplayMessage =
    "sorvik-downloader: 找不到图形显示（没有可用的 DISPLAY 或 WAYLAND_DISPLAY），无法打开窗口；"
    "没有图形显示时请用命令行程序 sorvik-get 下载。\n";

}  // namespace sorvik
