#include "window/window_fit.h"

#include <algorithm>

namespace sorvik {

namespace {

// The smallest window the rule makes, whatever the screen says.
constexpr QSize kSmallestWindow(kSmallestBrowser.width() + 40, kSmallestBrowser.height() + 40);

}  // namespace

WindowFit fitWindow(const QSize& room, const QSize& design, const QRect& browser, int rowsRight,
                    int scrollBar) {
  WindowFit fit;
  if (design.width() <= room.width() && design.height() <= room.height()) {
    fit.window = design;
    fit.browser = browser.size();
    fit.content = design;
    return fit;
  }
  fit.window = design.boundedTo(room).expandedTo(kSmallestWindow);
  // What the browser does not take of the drawn window: the rows below it,
  // and its margins at the sides.
  const int rowsBand = design.height() - (browser.y() + browser.height());
  const int besides = design.width() - browser.width();
  // A scroll bar on one axis takes room on the other: settled in a few turns.
  for (int turn = 0; turn < 3; ++turn) {
    const int viewWidth = fit.window.width() - (fit.scrollsDown ? scrollBar : 0);
    const int viewHeight = fit.window.height() - (fit.scrollsAcross ? scrollBar : 0);
    fit.browser = QSize(std::clamp(viewWidth - besides, kSmallestBrowser.width(), browser.width()),
                        std::clamp(viewHeight - rowsBand, kSmallestBrowser.height(), browser.height()));
    fit.content = QSize(std::max(fit.browser.width() + besides, rowsRight),
                        browser.y() + fit.browser.height() + rowsBand);
    const bool across = fit.content.width() > viewWidth;
    const bool down = fit.content.height() > viewHeight;
    if (across == fit.scrollsAcross && down == fit.scrollsDown) break;
    fit.scrollsAcross = across;
    fit.scrollsDown = down;
  }
  fit.rowsUp = browser.height() - fit.browser.height();
  return fit;
}

}  // namespace sorvik
