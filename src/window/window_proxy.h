// One proxy for the window's two ways onto the network: the browser (Qt
// WebEngine) and the parse's fetch (libcurl). Both take the system's proxy
// as Qt reads it: the environment's http_proxy, https_proxy and no_proxy, or
// the desktop's settings where Qt reads them (through libproxy).
#pragma once

#include <QUrl>
#include <optional>
#include <string>

namespace sorvik {

// Has Qt, and so the browser, use the system's proxy settings. Called once,
// before the first profile is made.
void useSystemProxy();

// The proxy for a fetch of `address` in the form libcurl reads (see setProxy
// in net/transfer_safety.h): the one Qt chooses for it, "" for none (direct,
// whatever the environment says), or std::nullopt when Qt has no answer
// (libcurl then reads the environment itself).
std::optional<std::string> fetchProxyFor(const QUrl& address);

}  // namespace sorvik
