// Waiting on the real web engine in Qt tests, with a failure that says what
// was waited for and what was seen at the last look, as QTRY_COMPARE says
// for an equality. Header-only.
#pragma once

#include <QDeadlineTimer>
#include <QString>
#include <QStringList>
#include <QTest>
#include <memory>

namespace sorvik::test {

// Generous: the engine is slow on a busy machine, and a wait ends as soon as
// its condition holds.
inline constexpr int kWaitTimeoutMs = 30000;

// A value as a failure message shows it: as QCOMPARE prints it, a text in
// quotes, a list of texts as a list.
inline QString seenText(const QString& text) { return QLatin1Char('"') + text + QLatin1Char('"'); }
inline QString seenText(const char* text) { return seenText(QString::fromUtf8(text)); }
inline QString seenText(bool value) { return value ? QStringLiteral("true") : QStringLiteral("false"); }
inline QString seenText(const QStringList& texts) {
  QStringList quoted;
  for (const QString& text : texts) quoted << seenText(text);
  return QLatin1Char('(') + quoted.join(QStringLiteral(", ")) + QLatin1Char(')');
}
template <typename T>
QString seenText(const T& value) {
  const std::unique_ptr<char[]> text(QTest::toString(value));
  return QString::fromUtf8(text.get());
}
// Several values, one after the other.
template <typename First, typename... Rest>
QString seenText(const First& first, const Rest&... rest) {
  return (seenText(first) + ... + (QStringLiteral("; ") + seenText(rest)));
}

// The end of a wait: whether its condition came to hold, and when it did
// not, what it waited for and what was seen last.
struct Waited {
  bool held = false;
  QString failure;
};

// Runs the event loop until `condition()` holds, at most `timeoutMs`; when
// it does not, the failure names `what` and shows `seen()` of the last look.
// QTest::qWaitFor sleeps between its passes over the pending events, which
// holds up the engine's work on this thread; qWait keeps the loop running.
template <typename Condition, typename Seen>
Waited waitFor(Condition condition, Seen seen, const QString& what, int timeoutMs = kWaitTimeoutMs) {
  const QDeadlineTimer deadline(timeoutMs);
  while (!condition()) {
    if (deadline.hasExpired())
      return {false, QStringLiteral("waited %1 ms for %2; last seen: %3").arg(timeoutMs).arg(what, seen())};
    QTest::qWait(10);
  }
  return {true, {}};
}

}  // namespace sorvik::test

// QVERIFY of a Waited: the test fails with its failure text.
#define SORVIK_VERIFY_WAITED(waited)                                 \
  do {                                                               \
    const ::sorvik::test::Waited sorvikWaited_ = (waited);           \
    QVERIFY2(sorvikWaited_.held, qPrintable(sorvikWaited_.failure)); \
  } while (false)

// Waits until `condition` holds, else fails showing the condition's text
// and the values after it (seenText) as they were at the last look. A comma
// in the condition needs parentheses around it.
#define SORVIK_WAIT_FOR(condition, ...)                                                               \
  SORVIK_VERIFY_WAITED(::sorvik::test::waitFor([&] { return bool(condition); },                       \
                                               [&] { return ::sorvik::test::seenText(__VA_ARGS__); }, \
                                               QString::fromUtf8(#condition)))
