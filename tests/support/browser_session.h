// A browser profile with its cookie mirror, made together as the program
// makes them, for the window tests. Header-only.
#pragma once

#include <QWebEngineProfile>

#include "window/browser_cookies.h"
#include "window/browser_session.h"

namespace sorvik::test {

// An off-the-record profile whose cookies are mirrored from its creation on.
// Make it in initTestCase and keep it for every window of the test.
class TestSession {
 public:
  TestSession() : m_cookies(&m_profile) {}
  QWebEngineProfile* profile() { return &m_profile; }
  QWebEngineProfile* operator->() { return &m_profile; }
  BrowserSession session() { return {&m_profile, &m_cookies}; }

 private:
  QWebEngineProfile m_profile;
  BrowserCookies m_cookies;
};

}  // namespace sorvik::test
