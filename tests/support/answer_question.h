// Answering a modal question in a Qt test, as a user would, so that no
// dialog is ever left blocking the test. Header-only.
#pragma once

#include <QApplication>
#include <QDialog>
#include <QEvent>
#include <QPushButton>
#include <QString>
#include <QTimer>

namespace sorvik::test {

// Presses the button named `buttonName` (its objectName) in the next modal
// dialog that opens within about thirty seconds (a busy machine is slow).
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
    press(press, 1500);
  });
}

// While it lives, presses the button named `buttonName` in every dialog
// that is shown and has one, from that dialog's own event loop; counts the
// questions it answered.
class AnswerEveryQuestion : public QObject {
 public:
  explicit AnswerEveryQuestion(const char* buttonName) : m_name(QString::fromLatin1(buttonName)) {
    qApp->installEventFilter(this);
  }
  ~AnswerEveryQuestion() override { qApp->removeEventFilter(this); }
  int answered() const { return m_answered; }

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override {
    if (event->type() == QEvent::Show) {
      auto* dialog = qobject_cast<QDialog*>(watched);
      if (QPushButton* button = dialog ? dialog->findChild<QPushButton*>(m_name) : nullptr) {
        ++m_answered;
        QMetaObject::invokeMethod(button, &QPushButton::click, Qt::QueuedConnection);
      }
    }
    return QObject::eventFilter(watched, event);
  }

 private:
  QString m_name;
  int m_answered = 0;
};

}  // namespace sorvik::test
