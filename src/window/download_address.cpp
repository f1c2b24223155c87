#include "window/download_address.h"

#include <QUrl>

namespace sorvik {

bool isDownloadableAddress(const QString& address) {
  const QUrl url(address);
  if (!url.isValid() || url.host().isEmpty()) return false;
  const QString scheme = url.scheme();
  return scheme.compare(QLatin1String("http"), Qt::CaseInsensitive) == 0 ||
         scheme.compare(QLatin1String("https"), Qt::CaseInsensitive) == 0;
}

}  // namespace sorvik
