// The names by which the desktop knows the program.
#pragma once

#include <QString>

namespace sorvik {

// The program's name, as its notifications give it.
inline QString programName() { return QStringLiteral("Sorvik下载工具"); }

// Its desktop entry: the .desktop file's name without ".desktop" (packaging/),
// also the name of its icon.
inline QString desktopEntryId() { return QStringLiteral("io.github.sorvikdownloader.SorvikDownloader"); }

}  // namespace sorvik
