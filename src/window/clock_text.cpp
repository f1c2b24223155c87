#include "window/clock_text.h"

#include <QTime>

namespace sorvik {
namespace {

// The locale's long time format without its time zone fields ("t"): Qt's long
// formats name the zone, which a desktop clock does not show.
QString longTimeFormat(const QLocale& locale) {
  const QString format = locale.timeFormat(QLocale::LongFormat);
  QString withoutZone;
  bool quoted = false;
  for (const QChar ch : format) {
    if (ch == u'\'') quoted = !quoted;
    if (!quoted && ch == u't') continue;
    withoutZone += ch;
  }
  return withoutZone.trimmed();
}

}  // namespace

QString clockText(const QDateTime& now, const QLocale& locale) {
  const QTime exact = now.time();
  const QTime wholeSecond(exact.hour(), exact.minute(), exact.second());
  const QString date = locale.toString(now.date(), QLocale::ShortFormat);
  if (wholeSecond == QTime(0, 0)) return date;
  return date + u' ' + locale.toString(wholeSecond, longTimeFormat(locale));
}

}  // namespace sorvik
