#include "browser/saved_copy.h"

#include <QFile>
#include <QThreadPool>
#include <QtConcurrent/QtConcurrentRun>

#include "save/file_name.h"
#include "save/save_target.h"

namespace sorvik {

namespace {

// Looking through a folder is disk work, which may hang on a network share:
// a pool of its own, which lives to the end and is never waited for.
QThreadPool& lookPool() {
  static QThreadPool* const threads = [] {
    auto* made = new QThreadPool;
    made->setMaxThreadCount(1);
    return made;
  }();
  return *threads;
}

}  // namespace

QFuture<QString> findSavedCopy(const QString& directory, const QString& name, const QUrl& mediaAddress,
                               const QString& ownName) {
  const std::filesystem::path dir = QFile::encodeName(directory).toStdString();
  const std::string wanted = name.toStdString();
  const std::string url = mediaAddress.toString(QUrl::FullyEncoded).toStdString();
  const std::string own = ownName.toStdString();
  return QtConcurrent::run(&lookPool(), [dir, wanted, url, own] {
    std::optional<std::unordered_set<std::string>> present = folderNames(dir);
    if (!present) return QString();
    present->erase(own);
    present->erase(partFileName(own));
    const std::optional<std::string> saved = savedFrom(dir, wanted, url, &*present);
    return saved ? QString::fromStdString(*saved) : QString();
  });
}

}  // namespace sorvik
