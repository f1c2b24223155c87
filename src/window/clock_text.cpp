#include "window/clock_text.h"

#include <QTime>

namespace sorvik {

QString clockText(const QDateTime& now, const QLocale& locale) {
  const QTime exact = now.time();
  const QTime wholeSecond(exact.hour(), exact.minute(), exact.second());
  const QString date = locale.toString(now.date(), QLocale::ShortFormat);
  if (wholeSecond == QTime(0, 0)) return date;
  return date + u' ' + locale.toString(wholeSecond, QLocale::LongFormat);
}

}  // namespace sorvik
