// Showing the folder of a saved file in the desktop's file manager: the
// progress window's "打开文件夹" and the action of a desktop notification
// both go this one way.
#pragma once

#include <QString>

namespace sorvik {

// Asks the desktop to show `folder` (QDesktopServices, so a program's own
// handler of file addresses takes it first); false when no program could.
bool openFolder(const QString& folder);

}  // namespace sorvik
