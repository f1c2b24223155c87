// Answering a modal question in a Qt test, as a user would, so that no
// dialog is ever left blocking the test. Header-only.
#pragma once

#include <QApplication>
#include <QPushButton>
#include <QString>
#include <QTimer>

namespace sorvik::test {

// Presses the button named `buttonName` (its objectName) in the next modal
// dialog that opens within about five seconds.
inline void answerNextQuestion(const char* buttonName) {
  const QString name = QString::fromLatin1(buttonName);
  QTimer::singleShot(0, [name] {
    auto press = [name](auto&& self, int triesLeft) -> void {
      if (QWidget* modal = QApplication::activeModalWidget()) {
        if (auto* button = modal->findChild<QPushButton*>(name)) {
          button->click();
          return;
        }
      }
      if (triesLeft > 0) QTimer::singleShot(20, [self, triesLeft] { self(self, triesLeft - 1); });
    };
    press(press, 250);
  });
}

}  // namespace sorvik::test
