// The stall rule of the media transfers, read as a count of bytes over a
// sliding window, and the rate's share.
#include <gtest/gtest.h>

#include <chrono>
#include <optional>
#include <string>
#include <vector>

#include "net/transfer_pace.h"

namespace sorvik {
namespace {

using namespace std::chrono_literals;
using Clock = StallWatch::Clock;

TEST(StallWatch, FewerThanTheBytesInAnyWindowIsAStall) {
  struct Row {
    std::string name;
    std::chrono::milliseconds every;  // one arrival of `bytes` this often, from the start
    std::int64_t bytes;
    std::optional<std::chrono::milliseconds>
        stalledAt;  // when the watch says so first, to a tenth of the window
  };
  // A window of 60 s and 1024 bytes, looked at every 100 ms for 5 minutes.
  const Row rows[] = {
      // The drip that libcurl's "1 byte per second" check never gives up.
      {"one byte a second", 1s, 1, 60s},
      {"seventeen bytes a second, 1020 a minute", 1s, 17, 60s},
      {"eighteen bytes a second, 1080 a minute", 1s, 18, std::nullopt},
      // Bursts: what counts is the bytes in each window, not a speed.
      {"a burst of 2 KiB every 50 s", 50s, 2048, std::nullopt},
      {"a burst of 2 KiB every 70 s", 70s, 2048, 60s},
      {"1023 bytes every 30 s: 2046 a window", 30s, 1023, std::nullopt},
      {"nothing at all", 1000s, 0, 60s},
  };
  for (const Row& row : rows) {
    const Clock::time_point start{};
    StallWatch watch(start, 60s);
    std::int64_t received = 0;
    std::optional<std::chrono::milliseconds> stalledAt;
    for (std::chrono::milliseconds t = 100ms; t <= 300s && !stalledAt; t += 100ms) {
      if (t % row.every == 0ms) received += row.bytes;
      if (watch.stalled(start + t, received, 1024)) stalledAt = t;
    }
    if (!row.stalledAt) {
      EXPECT_FALSE(stalledAt) << row.name << ": stalled at " << stalledAt->count() << " ms";
      continue;
    }
    ASSERT_TRUE(stalledAt) << row.name;
    // The first window at the start; later ones at most a tenth too long.
    EXPECT_GE(*stalledAt, *row.stalledAt) << row.name;
    EXPECT_LE(*stalledAt, *row.stalledAt + 6s + 100ms) << row.name;
  }
}

TEST(StallWatch, NothingIsJudgedBeforeAWindowAndAStallIsFinal) {
  const Clock::time_point start{};
  StallWatch watch(start, 10s);
  for (int i = 1; i <= 100'000; ++i)
    EXPECT_FALSE(watch.stalled(start + std::chrono::microseconds(50 * i), i, 1));
  EXPECT_TRUE(watch.stalled(start + 30s, 100'000, 1));
  EXPECT_TRUE(watch.stalled(start + 31s, 1'000'000, 1));  // given up stays given up
}

TEST(RateShare, TheRunningTransfersShareTheRate) {
  RateShare rate(300'000);
  EXPECT_EQ(rate.share(), 300'000);  // nothing runs yet: the whole
  rate.join();
  EXPECT_EQ(rate.share(), 300'000);
  rate.join();
  rate.join();
  EXPECT_EQ(rate.share(), 100'000);
  rate.leave();
  EXPECT_EQ(rate.share(), 150'000);
  RateShare tiny(2);
  for (int i = 0; i < 5; ++i) tiny.join();
  EXPECT_EQ(tiny.share(), 1);  // never 0, which libcurl reads as no bound
}

}  // namespace
}  // namespace sorvik
