// The clock label's text: short date, one space, long time, to the second.
// Runs with TZ=UTC: a time zone that slipped into the text would show as "UTC".
#include <QTest>

#include "window/clock_text.h"

namespace sorvik {

class ClockTextTest : public QObject {
  Q_OBJECT
 private slots:
  void formats_data();
  void formats();
};

void ClockTextTest::formats_data() {
  QTest::addColumn<QString>("locale");  // a locale name, as QLocale takes it
  QTest::addColumn<QDateTime>("now");   // local time
  QTest::addColumn<QString>("expected");

  const QDate day(2024, 1, 5);
  QTest::newRow("zh_CN: date, then the time, no zone")
      << "zh_CN" << QDateTime(day, QTime(15, 4, 5)) << "2024/1/5 15:04:05";
  QTest::newRow("en_US: twelve-hour clock")
      << "en_US" << QDateTime(day, QTime(15, 4, 5)) << "1/5/24 3:04:05 PM";
  QTest::newRow("de_DE: two-digit day and month")
      << "de_DE" << QDateTime(day, QTime(7, 8, 9)) << "05.01.24 07:08:09";
  QTest::newRow("last second of the year")
      << "zh_CN" << QDateTime(QDate(2024, 12, 31), QTime(23, 59, 59)) << "2024/12/31 23:59:59";
  QTest::newRow("milliseconds are dropped, not rounded")
      << "de_DE" << QDateTime(day, QTime(12, 34, 56, 999)) << "05.01.24 12:34:56";
  QTest::newRow("midnight is the date alone") << "zh_CN" << QDateTime(day, QTime(0, 0)) << "2024/1/5";
  QTest::newRow("midnight is the date alone, en_US") << "en_US" << QDateTime(day, QTime(0, 0)) << "1/5/24";
  QTest::newRow("half a second past midnight is still midnight")
      << "de_DE" << QDateTime(day, QTime(0, 0, 0, 500)) << "05.01.24";
  QTest::newRow("one second past midnight shows the time")
      << "zh_CN" << QDateTime(day, QTime(0, 0, 1)) << "2024/1/5 00:00:01";
}

void ClockTextTest::formats() {
  QFETCH(QString, locale);
  QFETCH(QDateTime, now);
  QFETCH(QString, expected);
  QCOMPARE(clockText(now, QLocale(locale)), expected);
}

}  // namespace sorvik

QTEST_APPLESS_MAIN(sorvik::ClockTextTest)
#include "test_clock_text.moc"
