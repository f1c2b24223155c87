/*
 * Builds a two-button message box on the stack, runs it, and reports whether the cancelling button
 * closed it.
 */
#include "browser/cancel_question.h"

#include <QMessageBox>
#include <QPushButton>

namespace sorvik {

bool askToCancelDownloads(QWidget* parent, const QString& question) {
  QMessageBox box(QMessageBox::Question, QStringLiteral("下载仍在进行"), question, QMessageBox::NoButton,
                  parent);
  box.setObjectName(QStringLiteral("cancelQuestion"));
  box.setTextFormat(Qt::PlainText);  // the question names a file from a page
  QPushButton* cancel = box.addButton(QStringLiteral("取消下载"), QMessageBox::DestructiveRole);
  cancel->setObjectName(QStringLiteral("cancelDownloadsButton"));
  QPushButton* keep = box.addButton(QStringLiteral("继续下载"), QMessageBox::RejectRole);
  keep->setObjectName(QStringLiteral("keepDownloadingButton"));
  box.setDefaultButton(keep);
  box.setEscapeButton(keep);
  box.exec();
  // Compares the button itself, since exec() returns an opaque value for custom buttons. Escape
  // counts as `keep`, so it gives false.
  return box.clickedButton() == cancel;
}

}  // namespace sorvik
