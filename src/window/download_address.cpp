#include "window/download_address.h"

#include "extract/media_address.h"

namespace sorvik {

std::optional<QUrl> downloadableUrl(const QString& address) {
  const MediaAddress checked = checkMediaAddress(address.toStdString());
  if (checked.fault != MediaAddressFault::None) return std::nullopt;
  // Percent-encoded already: QUrl keeps it as it is.
  return QUrl(QString::fromStdString(checked.url), QUrl::StrictMode);
}

bool isDownloadableAddress(const QString& address) { return downloadableUrl(address).has_value(); }

}  // namespace sorvik
