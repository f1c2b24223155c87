#include "window/browser_cookies.h"

#include <QNetworkCookie>
#include <QUrl>
#include <QWebEngineCookieStore>
#include <QWebEngineProfile>

namespace sorvik {

BrowserCookies::BrowserCookies(QWebEngineProfile* profile, QObject* parent) : QNetworkCookieJar(parent) {
  QWebEngineCookieStore* store = profile->cookieStore();
  // A changed cookie comes as its removal, then the new one; both are keyed
  // by name, domain and path, as in the engine.
  connect(store, &QWebEngineCookieStore::cookieAdded, this,
          [this](const QNetworkCookie& cookie) { insertCookie(cookie); });
  connect(store, &QWebEngineCookieStore::cookieRemoved, this,
          [this](const QNetworkCookie& cookie) { deleteCookie(cookie); });
  store->loadAllCookies();
}

std::string BrowserCookies::cookieHeader(const QUrl& address) const {
  QByteArray header;
  for (const QNetworkCookie& cookie : cookiesForUrl(address)) {
    if (!header.isEmpty()) header += "; ";
    // A cookie without a name goes as its value alone, as the browser sends it.
    if (!cookie.name().isEmpty()) header += cookie.name() + '=';
    header += cookie.value();
  }
  return header.toStdString();
}

}  // namespace sorvik
