// A file's extended attribute, as a file manager reads it. Header-only.
#pragma once

#include <sys/xattr.h>

#include <QByteArray>
#include <QFile>
#include <QString>

namespace sorvik::test {

// The value of the attribute `name` of the file at `path`; "(none)" when it
// has none.
inline QByteArray fileAttribute(const QString& path, const char* name) {
  const QByteArray file = QFile::encodeName(path);
  QByteArray value(4096, '\0');
  const ssize_t got = ::getxattr(file.constData(), name, value.data(), static_cast<size_t>(value.size()));
  return got < 0 ? QByteArray("(none)") : value.left(static_cast<qsizetype>(got));
}

}  // namespace sorvik::test
