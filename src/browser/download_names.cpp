/*
 * Builds file names for downloads from titles, server names and MIME types, and removes partial
 * files. The naming rules come from the std::string functions of save/file_name.h; the code here
 * converts to UTF-8 and back around them and adds the MIME lookup and the checks against the
 * folder.
 */
#include "browser/download_names.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QMimeDatabase>
#include <QMimeType>

#include "save/file_name.h"

namespace sorvik {

namespace {

std::string utf8(const QString& text) { return text.toStdString(); }
QString fromUtf8(const std::string& text) { return QString::fromStdString(text); }

}  // namespace

QString cleanedFileName(const QString& name) { return fromUtf8(cleanFileName(utf8(name))); }

QString serverFileName(const QString& engineName) {
  bool beyondAscii = false;
  for (const QChar c : engineName) {
    // A character above 0xFF cannot be a single byte read as Latin-1, so the name counts as
    // decoded already. A name with "Ã©", in contrast, goes back to the bytes C3 A9 to be read
    // anew.
    if (c.unicode() > 0xFF) return engineName;
    beyondAscii = beyondAscii || c.unicode() > 0x7F;
  }
  if (!beyondAscii) return engineName;
  const QString read = fromUtf8(nameBytesToUtf8(engineName.toLatin1().toStdString()));
  return read.contains(QChar::ReplacementCharacter) ? engineName : read;
}

QString extensionForMimeType(const QString& mimeType) {
  // Parameters are cut off first: "audio/mp4; codecs=x" is looked up as "audio/mp4".
  const QMimeType type = QMimeDatabase().mimeTypeForName(mimeType.section(QLatin1Char(';'), 0, 0).trimmed());
  if (!type.isValid() || type.isDefault()) return {};
  const QString suffix = type.preferredSuffix();
  return suffix.isEmpty() ? QString() : QLatin1Char('.') + suffix;
}

// The server's extension wins over the MIME type's, and a non-blank title over the server's name:
// "Song" with "clip.mp4" passes on "Song" and ".mp4".
QString downloadFileName(const QString& title, const QString& suggestedName, const QString& mimeType) {
  QString extension = fromUtf8(wholeExtension(utf8(suggestedName)));
  const bool serverHasExtension = !extension.isEmpty();
  if (!serverHasExtension) extension = extensionForMimeType(mimeType);
  if (!title.trimmed().isEmpty()) return fromUtf8(fileNameFromTitle(utf8(title), utf8(extension)));
  if (serverHasExtension) return cleanedFileName(suggestedName);
  return fromUtf8(fileNameFromTitle(utf8(suggestedName), utf8(extension)));
}

QString partialFileName(const QString& fileName) { return fromUtf8(partFileName(utf8(fileName))); }

// A candidate must be free in `taken` and on disk, both as itself and under its partial name. The
// result is empty when no candidate passes.
QString uniqueFileName(const QString& directory, const QString& suggestedName, const QSet<QString>& taken) {
  const QDir dir(directory);
  const auto chosen =
      firstNumberedName(utf8(cleanedFileName(suggestedName)), 0, [&](const std::string& name) {
        const QString candidate = fromUtf8(name);
        return !taken.contains(candidate) && !QFileInfo::exists(dir.filePath(candidate)) &&
               !QFileInfo::exists(dir.filePath(partialFileName(candidate)));
      });
  return chosen ? fromUtf8(chosen->name) : QString();
}

void removePartialFiles(const QString& directory, const QString& partialName) {
  const QDir dir(directory);
  QFile::remove(dir.filePath(partialName));
  // The dot keeps the match narrow: for "a.mp4.part" it takes "a.mp4.part.1" but leaves
  // "a.mp4.partial".
  const QString prefix = partialName + QLatin1Char('.');
  for (const QString& name : dir.entryList(QDir::Files | QDir::Hidden | QDir::System))
    if (name.startsWith(prefix)) QFile::remove(dir.filePath(name));
}

}  // namespace sorvik
