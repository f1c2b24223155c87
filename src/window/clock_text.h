// The text of the window's clock label.
#pragma once

#include <QDateTime>
#include <QLocale>
#include <QString>

namespace sorvik {

// `now` to the whole second (milliseconds are dropped, not rounded) in
// `locale`'s formats: the short date, one space, the long time. At exactly
// 00:00:00 the text is the date alone. The time zone that Qt's long time
// formats name is left out, as a desktop clock shows the time.
QString clockText(const QDateTime& now, const QLocale& locale);

}  // namespace sorvik
