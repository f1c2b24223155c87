// The names under which downloads land: the Qt side of the naming library,
// which does the cleaning itself.
#pragma once

#include <QByteArray>
#include <QString>

namespace sorvik {

// `name` made safe as a file name (cleanFileName): no controls, no
// bidirectional overrides, no folder parts, no hidden or reserved names, at
// most 200 bytes in UTF-8.
QString cleanedFileName(const QString& name);

// The extension, with its dot, that files of `mimeType` usually have
// (".mp3" for audio/mpeg), or "" when the type has none or says nothing
// (application/octet-stream).
QString extensionForMimeType(const QString& mimeType);

// The name a download lands under, before it is made unique:
// - with a `title` (the play page's), the title and an extension: the one of
//   the server's `suggestedName`, else the one `mimeType` implies;
// - without one, the server's name, given the extension `mimeType` implies
//   when it has none ("getmedia" sent as audio/mpeg lands as "getmedia.mp3").
// Cleaned either way.
QString downloadFileName(const QString& title, const QString& suggestedName, const QString& mimeType);

// `base` + `suffix` with `base` shortened at a character boundary so that the
// whole stays within the cleaned-name limit: how "name (1).ext" is made for a
// name that is already as long as a name may be.
QString fitFileName(QString base, const QString& suffix);

}  // namespace sorvik
