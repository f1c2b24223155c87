/*
 * Raises QLineEdit's length limit to the largest int and turns a left-button release inside the
 * field into clicked().
 */
#include "window/text_field.h"

#include <QMouseEvent>
#include <limits>

namespace sorvik {

TextField::TextField(QWidget* parent) : QLineEdit(parent) { setMaxLength(std::numeric_limits<int>::max()); }

void TextField::mouseReleaseEvent(QMouseEvent* event) {
  QLineEdit::mouseReleaseEvent(event);
  if (event->button() == Qt::LeftButton && rect().contains(event->position().toPoint())) emit clicked();
}

}  // namespace sorvik
