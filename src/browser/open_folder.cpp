/*
 * Converts the path to a file URL, keeping # and % literal.
 */
#include "browser/open_folder.h"

#include <QDesktopServices>
#include <QUrl>

namespace sorvik {

bool openFolder(const QString& folder) { return QDesktopServices::openUrl(QUrl::fromLocalFile(folder)); }

}  // namespace sorvik
