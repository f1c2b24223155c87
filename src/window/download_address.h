// Which media addresses the download command hands to the browser.
#pragma once

#include <QString>
#include <QUrl>
#include <optional>

namespace sorvik {

// The address "下载" saves for the media address `address`, by the rule that
// sorvik-get follows as well (checkMediaAddress): an absolute http or https
// address, written as a browser sends it. std::nullopt for anything else -
// empty, relative, javascript:, data:, file:, holding a control character -
// which is never opened.
std::optional<QUrl> downloadableUrl(const QString& address);

// Whether downloadableUrl gives an address.
bool isDownloadableAddress(const QString& address);

}  // namespace sorvik
