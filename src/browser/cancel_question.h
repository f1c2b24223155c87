// The one question asked before running downloads would be lost: when a
// progress window is closed, and when the program quits.
#pragma once

#include <QString>

class QWidget;

namespace sorvik {

// Asks `question` with the answers "取消下载" and "继续下载"; continuing is the
// default (Enter) and also what Escape or closing the dialog mean. True when
// the user chose to cancel. Modal: runs its own event loop until answered.
bool askToCancelDownloads(QWidget* parent, const QString& question);

}  // namespace sorvik
