#include "window/caption_label.h"

#include <QMouseEvent>

namespace sorvik {

CaptionLabel::CaptionLabel(QWidget* parent) : QLabel(parent) {
  setAlignment(Qt::AlignLeft | Qt::AlignTop);
  // Captions may carry a page's title: never read as markup.
  setTextFormat(Qt::PlainText);
  setFocusPolicy(Qt::NoFocus);
  setAutoFillBackground(false);  // the window's grey shows through
}

void CaptionLabel::setCaption(const QString& caption) {
  QLabel::setText(caption);
  adjustSize();  // resize() keeps the top-left corner
}

void CaptionLabel::mouseReleaseEvent(QMouseEvent* event) {
  QLabel::mouseReleaseEvent(event);
  if (event->button() == Qt::LeftButton && rect().contains(event->position().toPoint())) emit clicked();
}

}  // namespace sorvik
