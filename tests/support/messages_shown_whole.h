// Whether a window shows each of its messages whole, as a user would check
// it by eye. Header-only.
#pragma once

#include <QLabel>
#include <QString>
#include <QWidget>

namespace sorvik::test {

// What is cut off or hidden of the labels that `window` shows: every label
// must lie inside the window, wrapped ones as tall and no wider than their lines need,
// others as wide as their text or elided with a tool tip, and none may lie
// under another control. Empty when all are whole.
inline QString messagesCut(const QWidget* window) {
  QString cut;
  const QList<QWidget*> shown = [&] {
    QList<QWidget*> list;
    for (QWidget* child : window->findChildren<QWidget*>(Qt::FindDirectChildrenOnly))
      if (child->isVisibleTo(window)) list.append(child);
    return list;
  }();
  for (const QWidget* widget : shown) {
    const auto* label = qobject_cast<const QLabel*>(widget);
    if (!label || label->text().isEmpty()) continue;
    const QString name = label->objectName();
    if (!window->rect().contains(label->geometry()))
      cut += name + QStringLiteral(" lies outside the window; ");
    const QRect lines = label->fontMetrics().boundingRect(QRect(0, 0, label->width(), 1 << 20),
                                                          Qt::TextWordWrap, label->text());
    if (label->wordWrap() && lines.width() > label->width())
      cut += QStringLiteral("%1 runs %2 px past its edge; ").arg(name).arg(lines.width() - label->width());
    if (label->wordWrap() && label->height() < label->heightForWidth(label->width()))
      cut += QStringLiteral("%1 is %2 px tall for %3 px of lines; ")
                 .arg(name)
                 .arg(label->height())
                 .arg(label->heightForWidth(label->width()));
    if (!label->wordWrap() && label->sizeHint().width() > label->width() && label->toolTip().isEmpty())
      cut += name + QStringLiteral(" is cut off without a tool tip; ");
    for (const QWidget* other : shown)
      if (other != widget && other->geometry().intersects(label->geometry()))
        cut += name + QStringLiteral(" lies under ") + other->objectName() + QStringLiteral("; ");
  }
  return cut;
}

}  // namespace sorvik::test
