// The names under which downloads land: the Qt side of the naming library,
// which does the cleaning itself.
#pragma once

#include <QByteArray>
#include <QSet>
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

// The name a server sent, from what the engine hands over: the engine reads
// a Content-Disposition name that is not UTF-8 as Latin-1, one character per
// byte ("²âÊÔ¸èÇú.mp4" for the GBK bytes of "测试歌曲.mp4"), so such a name is
// turned back into its bytes and read as GBK (nameBytesToUtf8), the site's
// code page. A name that does not read as GBK without a gap stays as the
// engine gave it.
QString serverFileName(const QString& engineName);

// The name a download lands under, before it is made unique:
// - with a `title` (the play page's), the title and an extension: the one of
//   the server's `suggestedName` (a tar archive's whole, ".tar.gz"), else the
//   one `mimeType` implies;
// - without one, the server's name, given the extension `mimeType` implies
//   when it has none ("getmedia" sent as audio/mpeg lands as "getmedia.mp3").
// Cleaned either way.
QString downloadFileName(const QString& title, const QString& suggestedName, const QString& mimeType);

// The name under which a file suggested as `suggestedName` is saved in
// `directory`: the cleaned name itself when it is free, else
// "name (1).ext", "name (2).ext" ... whichever comes first free (still
// within the length limit of cleaned names). A name is free when neither
// it nor its partial name exists in `directory` and it is not in `taken`.
// An empty name when every one up to kMaxFileNumber (save/file_name.h) is
// taken.
QString uniqueFileName(const QString& directory, const QString& suggestedName,
                       const QSet<QString>& taken = {});

// The name a download is written under until it completes (partFileName).
QString partialFileName(const QString& fileName);

// Removes the partial file `partialName` from `directory`, and whatever the
// engine made of its name ("x.part.download").
void removePartialFiles(const QString& directory, const QString& partialName);

}  // namespace sorvik
