// The cookies of the embedded browser, for requests made outside it.
#pragma once

#include <QNetworkCookieJar>
#include <string>

class QUrl;
class QWebEngineProfile;

namespace sorvik {

// A copy of the cookies that the engine holds for one profile, HttpOnly ones
// included, kept up to date from the profile's cookie store. A page fetched
// outside the browser (the parse commands) can then carry the cookies the
// browser would send, so that a site answers it as it answers the browser.
class BrowserCookies : public QNetworkCookieJar {
 public:
  // Follows the cookie store of `profile`, which must outlive this object,
  // and asks the store for the cookies it already holds. The engine reports
  // cookies asynchronously: a cookie set moments ago may not be here yet.
  explicit BrowserCookies(QWebEngineProfile* profile, QObject* parent = nullptr);

  // The value of a Cookie header for a request to `address`: the cookies
  // that match its host, path and scheme and have not expired, as
  // "name=value; name2=value2" (longer paths first). Empty when none match.
  std::string cookieHeader(const QUrl& address) const;
};

}  // namespace sorvik
