// A browser profile with its cookie mirror and its downloads, made together
// as the program makes them, for the window tests. Header-only.
#pragma once

#include <QDir>
#include <QWebEngineProfile>

#include "download_folder.h"
#include "window/browser_cookies.h"
#include "window/browser_session.h"

namespace sorvik::test {

// An off-the-record profile whose cookies are mirrored from its creation on
// and whose downloads go into a temporary folder of its own. Make it in
// initTestCase and keep it for every window of the test.
class TestSession {
 public:
  TestSession() : m_cookies(&m_profile), m_downloads(&m_profile) {
    m_downloads.manager()->setFetchContext(
        {[this](const QUrl& address) { return m_cookies.cookieHeader(address); }, {}});
  }
  QWebEngineProfile* profile() { return &m_profile; }
  DownloadManager* downloads() { return m_downloads.manager(); }
  QString downloadFolder() const { return m_downloads.path(); }
  BrowserSession session() { return {&m_profile, &m_cookies, m_downloads.manager()}; }

  // Empties the download folder, for a test that counts what lands there.
  void clearDownloadFolder() {
    QDir folder(m_downloads.path());
    for (const QString& name : folder.entryList(QDir::Files | QDir::Hidden)) folder.remove(name);
  }

 private:
  QWebEngineProfile m_profile;
  BrowserCookies m_cookies;
  DownloadFolder m_downloads;
};

}  // namespace sorvik::test
