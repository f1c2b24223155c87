// How Form1's fixed layout fits a screen that is smaller than it: a pure
// rule, apart from the widgets that follow it.
#pragma once

#include <QRect>
#include <QSize>

namespace sorvik {

// The smallest browser area the rule leaves: below it the window scrolls
// instead of shrinking the page further.
inline constexpr QSize kSmallestBrowser(320, 200);

struct WindowFit {
  QSize window;   // the client area
  QSize browser;  // the browser's size; its top-left stays where it was drawn
  // How far the controls below the browser move up, as the browser shrinks.
  int rowsUp = 0;
  // What the controls take once placed: larger than the client area (less
  // its scroll bars) on an axis that scrolls.
  QSize content;
  bool scrollsAcross = false;  // a horizontal scroll bar at the bottom
  bool scrollsDown = false;    // a vertical scroll bar at the right
  bool asDrawn() const { return rowsUp == 0 && !scrollsAcross && !scrollsDown && window == content; }
};

// The layout of a window drawn as `design` (its client area), with the
// browser at `browser` and the controls below it reaching `rowsRight` (their
// right edge, labels as wide as their captions), on a screen whose available
// area leaves `room` for the client area (the frame's margins taken off):
// - where the design fits the room, the window is exactly as drawn;
// - else the window is as large as the room allows and no larger than drawn,
//   and the browser gives up what is missing, in height and in width, down
//   to kSmallestBrowser, so that the controls below it stay in view;
// - what still does not fit scrolls, with bars of `scrollBar` pixels along
//   the bottom and the right edge, which themselves take room.
WindowFit fitWindow(const QSize& room, const QSize& design, const QRect& browser, int rowsRight,
                    int scrollBar);

}  // namespace sorvik
