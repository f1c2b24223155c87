// The rule that fits Form1's drawn layout to a screen's available area.
#include <gtest/gtest.h>

#include "window/window_fit.h"

namespace sorvik {
namespace {

const QSize kDrawn(1061, 725);
// The browser leaves 1061 - 1033 = 28 pixels of the width and 725 - 585 = 140 of the height to the
// rest of the layout. The expected sizes follow from these: a 1024x600 room gives 996x460.
const QRect kBrowser(8, 0, 1033, 585);
// A view narrower than this scrolls across: 1020 does not, 910 does.
constexpr int kRowsRight = 1013;  // the thanks line's right edge
// A bar takes its thickness from the browser: at 910x512 the height is 512 - 140 - 15 = 357.
constexpr int kBar = 15;

struct Row {
  const char* what;
  QSize room;  // the available area less the frame's margins
  QSize window;
  QSize browser;
  bool across;
  bool down;
};

TEST(FitWindow, KeepsTheDrawingWhereItFitsAndTheControlsInViewWhereNot) {
  const Row rows[] = {
      {"a desktop: as drawn", {1920, 1050}, kDrawn, kBrowser.size(), false, false},
      {"exactly the drawn size: as drawn", kDrawn, kDrawn, kBrowser.size(), false, false},
      {"a 1024x600 laptop: the browser gives up height and width, nothing scrolls",
       {1024, 600},
       {1024, 600},
       {996, 460},
       false,
       false},
      {"a panel takes 48 of 768: the browser is 5 lower",
       {1366, 720},
       {1061, 720},
       {1033, 580},
       false,
       false},
      {"a title bar on a 1024x600 laptop", {1020, 574}, {1020, 574}, {992, 434}, false, false},
      {"1.5 times the scale on 1366x768: the rows are wider than the window, and scroll",
       {910, 512},
       {910, 512},
       {882, 357},
       true,
       false},
      {"too small for the smallest browser: it scrolls both ways",
       {400, 300},
       {400, 300},
       {357, kSmallestBrowser.height()},
       true,
       true},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.what);
    const WindowFit fit = fitWindow(row.room, kDrawn, kBrowser, kRowsRight, kBar);
    EXPECT_EQ(fit.window, row.window);
    EXPECT_EQ(fit.browser, row.browser);
    EXPECT_EQ(fit.scrollsAcross, row.across);
    EXPECT_EQ(fit.scrollsDown, row.down);
    // The rows rise by exactly the height the browser loses, such as 585 - 460 = 125 in the
    // 1024x600 row.
    EXPECT_EQ(fit.rowsUp, kBrowser.height() - fit.browser.height());
    // The rows below the browser follow its bottom, and what does not fit
    // the view scrolls.
    EXPECT_EQ(fit.content.height(), fit.browser.height() + kDrawn.height() - kBrowser.height());
    // Each bar shortens the other direction, hence the crossed conditions. At 910x512 the view is
    // 497 high and the content 357 + 140 = 497, so the bar across does not force one down.
    const QSize view(fit.window.width() - (fit.scrollsDown ? kBar : 0),
                     fit.window.height() - (fit.scrollsAcross ? kBar : 0));
    EXPECT_EQ(fit.content.width() > view.width(), fit.scrollsAcross);
    EXPECT_EQ(fit.content.height() > view.height(), fit.scrollsDown);
    EXPECT_GE(fit.content.width(), kRowsRight);
    // Equality in both directions is needed: 1061x720 keeps the drawn width but does not count as
    // drawn.
    EXPECT_EQ(fit.asDrawn(), fit.window == kDrawn);
  }
}

}  // namespace
}  // namespace sorvik
