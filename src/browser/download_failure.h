// Why a download stopped, in words for the user.
#pragma once

#include <QString>
#include <QWebEngineDownloadRequest>

namespace sorvik {

// The reason the engine gives for an interrupted download. `answered`: the
// server sent response headers (the engine knows a MIME type), which tells a
// connection that could not be made from one that broke off. The engine
// gives no HTTP status beyond 401, 403 and 404 (and 410, as a server error),
// and reports a refused connection as a general network failure.
QString interruptionText(QWebEngineDownloadRequest::DownloadInterruptReason reason, bool answered);

}  // namespace sorvik
