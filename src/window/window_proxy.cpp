/*
 * Rewrites the first entry of Qt's proxy list for an address as one proxy URL, credentials
 * included, so that a fetch made outside Qt can take the same route.
 */
#include "window/window_proxy.h"

#include <QNetworkProxy>
#include <QNetworkProxyFactory>
#include <QNetworkProxyQuery>

namespace sorvik {

void useSystemProxy() { QNetworkProxyFactory::setUseSystemConfiguration(true); }

std::optional<std::string> fetchProxyFor(const QUrl& address) {
  const QList<QNetworkProxy> proxies = QNetworkProxyFactory::systemProxyForQuery(QNetworkProxyQuery(address));
  if (proxies.isEmpty()) return std::nullopt;
  const QNetworkProxy& proxy = proxies.front();
  QString scheme;
  switch (proxy.type()) {
    case QNetworkProxy::NoProxy:
      return std::string();
    case QNetworkProxy::HttpProxy:
    case QNetworkProxy::HttpCachingProxy:
      scheme = QStringLiteral("http");
      break;
    case QNetworkProxy::Socks5Proxy:
      // The name resolved by the proxy, as the browser has it.
      scheme = QStringLiteral("socks5h");
      break;
    // Types with no scheme above, such as an FTP caching proxy, count as no answer.
    default:
      return std::nullopt;
  }
  QUrl url;
  url.setScheme(scheme);
  url.setHost(proxy.hostName());
  url.setPort(proxy.port());
  url.setUserName(proxy.user());
  url.setPassword(proxy.password());
  // Encoding keeps credentials from breaking the URL apart: an '@' in the password comes out as
  // %40 and does not end the user part early.
  return url.toString(QUrl::FullyEncoded).toStdString();
}

}  // namespace sorvik
