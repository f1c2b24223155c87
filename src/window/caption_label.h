// A label that fits itself to its caption, the way the window's labels behave.
#pragma once

#include <QLabel>

namespace sorvik {

// A label with a transparent background and left-aligned text whose size is
// always that of its caption: setCaption() resizes it, keeping its left and
// top. QLabel::setText() is not reachable through this class because it would
// leave the old size behind; a caller holding a plain QLabel* bypasses the fit.
// Labels never take the focus.
class CaptionLabel : public QLabel {
  Q_OBJECT
 public:
  explicit CaptionLabel(QWidget* parent = nullptr);

  void setCaption(const QString& caption);

 signals:
  // A click: the left button pressed and released over the label.
  void clicked();

 protected:
  void mouseReleaseEvent(QMouseEvent* event) override;

 private:
  using QLabel::setText;
};

}  // namespace sorvik
