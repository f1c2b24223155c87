// A temporary download folder and the download manager that saves into it,
// for the tests of the browser's downloads. Header-only.
#pragma once

#include <QDir>
#include <QStringList>
#include <QTemporaryDir>
#include <QWebEngineProfile>
#include <memory>

#include "browser/download_manager.h"

namespace sorvik::test {

// Make it in init() and drop it in cleanup(): each test then starts with an
// empty folder and no download. The profile must outlive it.
class DownloadFolder {
 public:
  explicit DownloadFolder(QWebEngineProfile* profile) : m_profile(profile) { renew(); }
  // The manager goes first: it removes its partial files from the folder.
  ~DownloadFolder() { m_manager.reset(); }

  bool isValid() const { return m_folder.isValid(); }
  QString path() const { return m_folder.path(); }
  DownloadManager* manager() const { return m_manager.get(); }

  // A new manager in place of the one there is, with `bounds`, saving into
  // `directory` (this folder when empty).
  DownloadManager* renew(DownloadBounds bounds = {}, const QString& directory = {}) {
    m_manager.reset();
    m_manager =
        std::make_unique<DownloadManager>(m_profile, directory.isEmpty() ? path() : directory, bounds);
    return manager();
  }

  // Every file in the folder, hidden ones included, by name.
  QStringList files() const {
    return QDir(path()).entryList(QDir::Files | QDir::Hidden | QDir::System, QDir::Name);
  }

 private:
  QWebEngineProfile* m_profile;
  QTemporaryDir m_folder;
  std::unique_ptr<DownloadManager> m_manager;
};

}  // namespace sorvik::test
