// The recent speed of a transfer, by a table of arrivals at given times.
#include <gtest/gtest.h>

#include <utility>
#include <vector>

#include "browser/recent_rate.h"

namespace {

struct RateCase {
  const char* name;
  std::vector<std::pair<qint64, qint64>> arrivals;  // at ms, total bytes
  qint64 nowMs;
  qint64 bytesPerSecond;
  bool waiting;
};

class RecentRateTest : public testing::TestWithParam<RateCase> {};

TEST_P(RecentRateTest, ReadsTheLastSeconds) {
  sorvik::RecentRate rate(0, 3000, 2000);
  for (const auto& [at, bytes] : GetParam().arrivals) rate.add(at, bytes);
  EXPECT_EQ(rate.bytesPerSecond(GetParam().nowMs), GetParam().bytesPerSecond) << GetParam().name;
  EXPECT_EQ(rate.waiting(GetParam().nowMs), GetParam().waiting) << GetParam().name;
}

INSTANTIATE_TEST_SUITE_P(
    Arrivals, RecentRateTest,
    testing::Values(
        RateCase{"nothing yet: waiting from the start", {}, 2500, 0, true},
        RateCase{
            "a steady flow", {{1000, 1000}, {2000, 2000}, {3000, 3000}, {4000, 4000}}, 4000, 1000, false},
        RateCase{"shorter than the window: over the time since the start", {{500, 1000}}, 1000, 1000, false},
        // 384 KiB in the first second, then nothing: the average since the
        // start would still say 128 KB/s after three seconds.
        RateCase{"a stall after a burst shows waiting and no speed",
                 {{1000, 393216}, {2000, 393216}, {3000, 393216}, {4000, 393216}, {5000, 393216}},
                 5000,
                 0,
                 true},
        RateCase{"only the last three seconds count",
                 {{1000, 90000}, {4000, 90000}, {5000, 93000}},
                 5000,
                 1000,
                 false},
        RateCase{"a restart from the first byte counts no negative speed",
                 {{1000, 5000}, {1500, 0}},
                 2000,
                 0,
                 false}));

}  // namespace
