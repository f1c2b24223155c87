// The question before a download that a page started on its own (not
// through "下载") is saved: a page may not fill the disk unasked.
#pragma once

#include <QMessageBox>
#include <QString>

namespace sorvik {

// Names the file, its size ("正在查询大小…" while it is looked up, "大小未知"
// when it cannot be known) and the host it comes from; the answers are
// "保存" and "不保存", and not saving is the default (Enter, Escape, closing
// the question). Everything shown is plain text.
class SaveQuestion : public QMessageBox {
  Q_OBJECT
 public:
  // `totalBytes` is -1 when the size is unknown.
  SaveQuestion(const QString& fileName, qint64 totalBytes, const QString& host, QWidget* parent = nullptr);

  // The size is being looked up; setSize tells it (-1: it cannot be known).
  void lookingUpSize();
  void setSize(qint64 totalBytes);

  // Modal: runs its own event loop until answered. True for "保存".
  bool ask();

  // The page asked for one more download while the question was open; it is
  // refused, and the question says how many were.
  void addRefused();

 private:
  void showText();

  QPushButton* m_save = nullptr;
  QString m_fileName;
  QString m_from;
  QString m_size;
  int m_refused = 0;
};

}  // namespace sorvik
