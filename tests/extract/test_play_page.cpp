// The verdict on a fetched play page, row by row: the rule both front ends
// read a page by.
#include <gtest/gtest.h>

#include <optional>
#include <string>

#include "extract/play_page.h"

namespace sorvik {
namespace {

using Outcome = PlayPage::Outcome;

struct Row {
  const char* why;
  FetchFailure failure;
  long status;
  const char16_t* source;                 // the page source, when the fetch gave one
  std::optional<std::u16string> scanned;  // what the scan cut out
  Outcome outcome;
  MediaAddressFault fault;
  const char* mediaUrl;  // the address to request, when found
  std::optional<std::u16string> title;
};

const char16_t kTitled[] = u"<title>晨光小调 - 林小雨 - 站</title>";

const Row kRows[] = {
    {"a play page with its media", FetchFailure::None, 200, kTitled, u"http://m.test/a b.mp4", Outcome::Found,
     MediaAddressFault::None, "http://m.test/a%20b.mp4", u"晨光小调 - 林小雨 - 站"},
    {"an untitled play page", FetchFailure::None, 200, u"x", u"https://m.test/x.mp4", Outcome::Found,
     MediaAddressFault::None, "https://m.test/x.mp4", std::nullopt},
    {"a cancel in any phase", FetchFailure::Cancelled, 0, u"", std::nullopt, Outcome::Cancelled,
     MediaAddressFault::Empty, "", std::nullopt},
    {"no answer at all", FetchFailure::ConnectFailed, 0, u"", std::nullopt, Outcome::FetchFailed,
     MediaAddressFault::Empty, "", std::nullopt},
    {"an empty success", FetchFailure::EmptyBody, 200, u"", std::nullopt, Outcome::FetchFailed,
     MediaAddressFault::Empty, "", std::nullopt},
    {"an empty error answer", FetchFailure::EmptyBody, 404, u"", std::nullopt, Outcome::ErrorAnswer,
     MediaAddressFault::Empty, "", std::nullopt},
    {"an error page without a media address", FetchFailure::None, 503, u"<p>busy</p>", std::nullopt,
     Outcome::ErrorAnswer, MediaAddressFault::Empty, "", std::nullopt},
    {"an error page whose scan cut nothing", FetchFailure::None, 404, kTitled, u"", Outcome::ErrorAnswer,
     MediaAddressFault::Empty, "", u"晨光小调 - 林小雨 - 站"},
    {"an error page that still names its media", FetchFailure::None, 404, u"x", u"http://m.test/x.mp4",
     Outcome::Found, MediaAddressFault::None, "http://m.test/x.mp4", std::nullopt},
    {"a page without a media address", FetchFailure::None, 200, kTitled, std::nullopt, Outcome::NoMedia,
     MediaAddressFault::Empty, "", std::nullopt},
    {"a scan that cut nothing", FetchFailure::None, 200, u"x", u"", Outcome::NoMedia,
     MediaAddressFault::Empty, "", std::nullopt},
    {"a relative media address", FetchFailure::None, 200, u"x", u"/works/x.mp4", Outcome::UnsafeMedia,
     MediaAddressFault::NotAbsoluteHttp, "", std::nullopt},
    {"a control character in it", FetchFailure::None, 200, u"x", u"http://m.test/\u001bx.mp4",
     Outcome::UnsafeMedia, MediaAddressFault::ControlCharacter, "", std::nullopt},
    {"a page that is not a page", FetchFailure::NotDecodable, 200, u"", std::nullopt, Outcome::FetchFailed,
     MediaAddressFault::Empty, "", std::nullopt},
};

TEST(JudgePlayPage, GivesOneVerdictPerFetch) {
  for (const Row& row : kRows) {
    SCOPED_TRACE(row.why);
    PageFetch fetch;
    fetch.failure = row.failure;
    fetch.status = row.status;
    fetch.pageSource = row.source;
    fetch.detail = "libcurl's words";
    const PlayPage page = judgePlayPage(fetch, row.scanned);
    EXPECT_EQ(page.outcome, row.outcome);
    EXPECT_EQ(page.failure, row.failure);
    EXPECT_EQ(page.status, row.status);
    EXPECT_EQ(page.detail, "libcurl's words");
    EXPECT_EQ(page.mediaFault, row.fault);
    EXPECT_EQ(page.mediaUrl, row.mediaUrl);
    EXPECT_EQ(page.title, row.title);
    // The page source is kept exactly when there was one.
    EXPECT_EQ(page.pageSource, row.failure == FetchFailure::None ? std::u16string(row.source) : u"");
    EXPECT_EQ(page.scanned, row.failure == FetchFailure::None ? row.scanned : std::nullopt);
  }
}

}  // namespace
}  // namespace sorvik
