// The window's single-line text fields.
#pragma once

#include <QLineEdit>

namespace sorvik {

// A single-line, editable field without a length limit (QLineEdit alone cuts
// text at 32767 characters) that reports clicks.
class TextField : public QLineEdit {
  Q_OBJECT
 public:
  explicit TextField(QWidget* parent = nullptr);

 signals:
  // A click: the left button pressed and released over the field. It fires
  // after the field has moved its caret or selection for the click.
  void clicked();

 protected:
  void mouseReleaseEvent(QMouseEvent* event) override;
};

}  // namespace sorvik
