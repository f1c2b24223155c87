// Form1 on a screen smaller than its fixed layout: the window as large as
// the screen's available area allows, the browser giving up what is
// missing, and what still does not fit scrolled (window_fit.h).
#include <QApplication>
#include <QScreen>
#include <QScrollBar>
#include <QStyle>
#include <QTimer>
#include <QWheelEvent>
#include <QWindow>

#include "browser/web_browser.h"
#include "window/main_window.h"
#include "window/window_fit.h"

namespace sorvik {

namespace {

// The frame's margins as the window system knows them; none before the
// window is shown (and none without a window manager).
QMargins frameOf(const QWidget& window) {
  const QWindow* handle = window.windowHandle();
  return handle && window.isVisible() ? handle->frameMargins() : QMargins();
}

}  // namespace

void Form1::createScrollBars() {
  m_across = new QScrollBar(Qt::Horizontal, this);
  m_across->setObjectName(QStringLiteral("horizontalScrollBar"));
  m_down = new QScrollBar(Qt::Vertical, this);
  m_down->setObjectName(QStringLiteral("verticalScrollBar"));
  for (QScrollBar* bar : {m_across, m_down}) {
    bar->setFocusPolicy(Qt::NoFocus);
    bar->hide();
    connect(bar, &QScrollBar::valueChanged, this, [this] {
      scrollContentTo({m_across->value(), m_down->value()});
    });
  }
  // A control that the keyboard reaches is scrolled into view. (Ended by the
  // destructor: the focus moves again while QWidget's destructor runs.)
  m_followFocus =
      connect(qApp, &QApplication::focusChanged, this, [this](QWidget*, QWidget* now) { showInView(now); });
}

// The controls that the layout places: every child but the scroll bars.
QList<QWidget*> Form1::placedControls() const {
  QList<QWidget*> placed;
  for (QWidget* child : findChildren<QWidget*>(Qt::FindDirectChildrenOnly))
    if (child != m_across && child != m_down) placed.append(child);
  return placed;
}

void Form1::fitToScreen() {
  const QScreen* screen = this->screen();
  if (!screen) return;
  const QMargins frame = frameOf(*this);
  const QRect available = screen->availableGeometry();
  scrollContentTo({0, 0});
  int rowsRight = 0;
  for (const QWidget* control : placedControls())
    if (control != WebBrowser1 && !control->isHidden())
      rowsRight = std::max(rowsRight, control->geometry().right() + 1);
  const int bar = style()->pixelMetric(QStyle::PM_ScrollBarExtent, nullptr, m_down);
  const WindowFit fit =
      fitWindow(available.size().shrunkBy(frame), kDesignedClientArea, kDesignedBrowser, rowsRight, bar);
  const bool framedAnew = frame != m_fitFrame;
  m_fitFrame = frame;
  // The rows below the browser follow its bottom.
  for (QWidget* control : placedControls())
    if (control != WebBrowser1) control->move(control->x(), control->y() + m_rowsUp - fit.rowsUp);
  m_rowsUp = fit.rowsUp;
  WebBrowser1->resize(fit.browser);
  const bool resized = size() != fit.window;
  setFixedSize(fit.window);

  const QSize view(fit.window.width() - (fit.scrollsDown ? bar : 0),
                   fit.window.height() - (fit.scrollsAcross ? bar : 0));
  m_across->setRange(0, std::max(0, fit.content.width() - view.width()));
  m_across->setPageStep(view.width());
  m_across->setGeometry(0, fit.window.height() - bar, view.width(), bar);
  m_across->setVisible(fit.scrollsAcross);
  m_down->setRange(0, std::max(0, fit.content.height() - view.height()));
  m_down->setPageStep(view.height());
  m_down->setGeometry(fit.window.width() - bar, 0, bar, view.height());
  m_down->setVisible(fit.scrollsDown);
  m_across->raise();
  m_down->raise();

  // Placed again whenever its frame's size changes: once framed, the frame
  // is what is centred.
  if (resized || framedAnew || !isVisible()) move(placedTopLeft(available, fit.window.grownBy(frame)));
}

// Moves every control by what the scrolled offset changes.
void Form1::scrollContentTo(QPoint offset) {
  const QPoint by = m_scrolled - offset;
  if (by.isNull()) return;
  m_scrolled = offset;
  for (QWidget* control : placedControls()) control->move(control->pos() + by);
  const QSignalBlocker quietAcross(m_across);
  const QSignalBlocker quietDown(m_down);
  m_across->setValue(offset.x());
  m_down->setValue(offset.y());
}

void Form1::showInView(QWidget* focused) {
  if (!focused || (!m_across->isVisible() && !m_down->isVisible())) return;
  QWidget* control = focused;
  while (control && control->parentWidget() != this) control = control->parentWidget();
  if (!control || control == m_across || control == m_down) return;
  const QRect view(0, 0, m_down->isVisible() ? m_down->x() : width(),
                   m_across->isVisible() ? m_across->y() : height());
  const QRect at = control->geometry();
  QPoint offset = m_scrolled;
  if (at.right() > view.right()) offset.rx() += at.right() - view.right();
  if (at.left() < 0) offset.rx() += at.left();
  if (at.bottom() > view.bottom()) offset.ry() += at.bottom() - view.bottom();
  if (at.top() < 0) offset.ry() += at.top();
  offset =
      QPoint(std::clamp(offset.x(), 0, m_across->maximum()), std::clamp(offset.y(), 0, m_down->maximum()));
  scrollContentTo(offset);
}

// The wheel over the window's own ground (not over the page) scrolls it.
void Form1::wheelEvent(QWheelEvent* event) {
  QScrollBar* bar = m_down->isVisible() ? m_down : m_across;
  if (!bar->isVisible()) return QWidget::wheelEvent(event);
  // One notch of the wheel (120) is three steps, as in a scroll area.
  const QPoint turned = event->angleDelta();
  const int notches = (turned.y() != 0 ? turned.y() : turned.x()) / 120;
  bar->setValue(bar->value() - notches * 3 * bar->singleStep());
  event->accept();
}

// The frame's margins are known once the window manager has framed the
// window, and the available area may change (a panel, another screen): the
// fit follows.
void Form1::refitWhenFramed() {
  if (frameOf(*this) != m_fitFrame) fitToScreen();
}

void Form1::followScreen(QScreen* screen) {
  if (m_watchedScreen) disconnect(m_watchedScreen, nullptr, this, nullptr);
  m_watchedScreen = screen;
  if (screen) connect(screen, &QScreen::availableGeometryChanged, this, &Form1::fitToScreen);
  fitToScreen();
}

}  // namespace sorvik
