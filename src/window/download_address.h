// Which media addresses the download command hands to the browser.
#pragma once

#include <QString>

namespace sorvik {

// True when `address`, read as QUrl(address) the way the browser's save
// operation reads it, is an absolute http or https address (scheme in any
// case) with a host. The media address comes out of a web page, so anything
// else - empty, relative, javascript:, data:, file:, an address QUrl rejects -
// is never opened.
bool isDownloadableAddress(const QString& address);

}  // namespace sorvik
