// A song that the download folder holds already: the file saved before from
// the same media address, as its recorded origin says (user.xdg.origin.url),
// looked for off the GUI thread.
#pragma once

#include <QFuture>
#include <QString>
#include <QUrl>

namespace sorvik {

// Looks in `directory`, on a thread of a small pool of its own, for a file
// saved from `mediaAddress` under `name` or one of its numbered names (the
// rule sorvik-get's --continue follows, savedFrom), other than `ownName`,
// the name the download that asks is taking. The result is that file's
// name, the lowest-numbered when several are; empty when there is none, or
// on a file system without user attributes.
QFuture<QString> findSavedCopy(const QString& directory, const QString& name, const QUrl& mediaAddress,
                               const QString& ownName);

}  // namespace sorvik
