// What the window shares with the browser's profile.
#pragma once

class QWebEngineProfile;

namespace sorvik {

class BrowserCookies;
class DownloadManager;

// Made once with the profile (in main, or in a test's set-up), before any
// page loads, and outliving every window that uses it. The cookie mirror
// must start with the profile: the engine tells of each cookie only once,
// when it is set, so a mirror made later would miss the cookies set before.
struct BrowserSession {
  QWebEngineProfile* profile = nullptr;
  BrowserCookies* cookies = nullptr;     // follows profile's cookie store
  DownloadManager* downloads = nullptr;  // saves profile's downloads; "下载" goes through it
};

}  // namespace sorvik
