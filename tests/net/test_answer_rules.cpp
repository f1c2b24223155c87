// The rules that judge a media server's answer to a download request, and
// the resume record's text.
#include <gtest/gtest.h>
#include <unistd.h>

#include <string>

#include "net/answer_rules.h"
#include "save/resume_record.h"

namespace sorvik {
namespace {

using Kind = AnswerVerdict::Kind;

TEST(AnswerRules, ContentRange) {
  struct Row {
    const char* value;
    curl_off_t first, last, length;
  };
  const Row rows[] = {
      {"bytes 0-99/100", 0, 99, 100},  {"bytes 40000-99999/100000", 40000, 99999, 100000},
      {"bytes */100", -1, -1, 100},    {"bytes 5-9/*", 5, 9, -1},
      {"bytes -5-9/100", -1, -1, 100}, {"items 0-9/10", -1, -1, -1},
      {"bytes 0-9", -1, -1, -1},       {"bytes 0x1-9/10", -1, 9, 10},
  };
  for (const Row& row : rows) {
    const ContentRange range = parseContentRange(row.value);
    EXPECT_EQ(range.first, row.first) << row.value;
    EXPECT_EQ(range.last, row.last) << row.value;
    EXPECT_EQ(range.length, row.length) << row.value;
  }
}

TEST(AnswerRules, Verdicts) {
  const Validators record{"\"v1\"", "Tue, 01 Dec 2026 10:00:00 GMT", 100'000};
  const Validators lastModifiedOnly{"", "Tue, 01 Dec 2026 10:00:00 GMT", 100'000};
  struct Row {
    const char* what;
    curl_off_t from;
    const Validators* record;
    bool restarted;
    AnswerHead answer;
    Kind kind;
    const char* reason;
  };
  const ContentRange none;
  // clang-format off
  const Row rows[] = {
      // A plain GET.
      {"200", 0, nullptr, false, {200, none, "", "", 100}, Kind::WriteWhole, ""},
      {"204, an empty file", 0, nullptr, false, {204, none, "", "", 0}, Kind::WriteWhole, ""},
      {"404", 0, nullptr, false, {404, none, "", "", 10}, Kind::Fail, "服务器回答 HTTP 404"},
      {"416 to a plain GET", 0, nullptr, false, {416, {-1, -1, 100}, "", "", 0}, Kind::Fail, "服务器回答 HTTP 416"},
      {"416 to the restart", 0, nullptr, true, {416, {-1, -1, 100}, "", "", 0}, Kind::Fail, "服务器拒绝续传（416）"},
      {"206 of the whole, unasked", 0, nullptr, false, {206, {0, 99, 100}, "", "", 100}, Kind::WriteWhole, ""},
      {"206 of a piece, unasked", 0, nullptr, false, {206, {10, 99, 100}, "", "", 90}, Kind::Fail,
       "服务器返回了没有请求的范围"},
      // A range from 40,000 with If-Range.
      {"206 that continues", 40'000, &record, false, {206, {40'000, 99'999, 100'000}, "\"v1\"", "", 60'000},
       Kind::Append, ""},
      // A server that ignores If-Range sends 206 for any version: unproven, it is not spliced.
      {"206 without validators", 40'000, &record, false, {206, {40'000, 99'999, 100'000}, "", "", 60'000},
       Kind::StartAgain, ""},
      {"206 with only a weak ETag", 40'000, &record, false,
       {206, {40'000, 99'999, 100'000}, "W/\"v1\"", "", 60'000}, Kind::StartAgain, ""},
      {"206 with the ETag, encoded", 40'000, &record, false,
       {206, {40'000, 99'999, 100'000}, "\"v1\"", "", 60'000, "gzip"}, Kind::StartAgain, ""},
      {"206 by date", 40'000, &lastModifiedOnly, false,
       {206, {40'000, 99'999, 100'000}, "", "Tue, 01 Dec 2026 10:00:00 GMT", 60'000}, Kind::Append, ""},
      {"206 of another version", 40'000, &record, false, {206, {40'000, 99'999, 100'000}, "\"v2\"", "", 60'000},
       Kind::StartAgain, ""},
      {"206 from elsewhere", 40'000, &record, false, {206, {0, 99'999, 100'000}, "\"v1\"", "", 100'000},
       Kind::StartAgain, ""},
      {"206 of another length", 40'000, &record, false, {206, {40'000, 119'999, 120'000}, "\"v1\"", "", 80'000},
       Kind::StartAgain, ""},
      {"206 that stops short", 40'000, &record, false, {206, {40'000, 49'999, 100'000}, "\"v1\"", "", 10'000},
       Kind::StartAgain, ""},
      {"200: another version, or the range ignored", 40'000, &record, false, {200, none, "\"v2\"", "", 100'000},
       Kind::WriteWhole, ""},
      {"403 to the range", 40'000, &record, false, {403, none, "", "", 0}, Kind::Fail, "服务器回答 HTTP 403"},
      // 416 to a range.
      {"416: complete, same ETag", 100'000, &record, false, {416, {-1, -1, 100'000}, "\"v1\"", "", 0},
       Kind::AlreadyComplete, ""},
      {"416: complete, same date", 100'000, &lastModifiedOnly, false,
       {416, {-1, -1, 100'000}, "", "Tue, 01 Dec 2026 10:00:00 GMT", 0}, Kind::AlreadyComplete, ""},
      {"416: of our length, no validator", 100'000, &record, false, {416, {-1, -1, 100'000}, "", "", 0},
       Kind::StartAgain, ""},
      {"416: of our length, another ETag", 100'000, &record, false, {416, {-1, -1, 100'000}, "\"v2\"", "", 0},
       Kind::StartAgain, ""},
      {"416: shorter than the .part", 40'000, &record, false, {416, {-1, -1, 30'000}, "\"v1\"", "", 0},
       Kind::StartAgain, ""},
      {"416 without Content-Range", 40'000, &record, false, {416, none, "\"v1\"", "", 0}, Kind::StartAgain, ""},
  };
  // clang-format on
  for (const Row& row : rows) {
    const AnswerVerdict verdict = judgeAnswer({row.from, row.record, row.restarted}, row.answer);
    EXPECT_EQ(verdict.kind, row.kind) << row.what;
    EXPECT_EQ(verdict.reason, row.reason) << row.what;
  }
}

TEST(AnswerRules, ValidatorsAndTheirRecord) {
  // A weak ETag cannot guard a range; the length of a 206 is the whole's.
  EXPECT_EQ(validatorsOf({200, {}, "W/\"x\"", "date", 500}), (Validators{"", "date", 500}));
  EXPECT_EQ(validatorsOf({206, {10, 499, 500}, "\"x\"", "", 490}), (Validators{"\"x\"", "", 500}));
  // A decoded file is not the representation the validators and lengths name.
  EXPECT_EQ(validatorsOf({200, {}, "\"x\"", "date", 500, "gzip"}), (Validators{"", "", -1}));
  EXPECT_TRUE(canContinueWith({"\"x\"", "", 500}));
  EXPECT_TRUE(canContinueWith({"", "date", 500}));
  EXPECT_FALSE(canContinueWith({"", "", 500}));  // nothing to send in If-Range
  EXPECT_FALSE(canContinueWith({"\"x\"", "", -1}));
  EXPECT_EQ(ifRangeValue({"\"x\"", "date", 500}), "\"x\"");
  EXPECT_EQ(ifRangeValue({"", "date", 500}), "date");

  for (const Validators& validators : {Validators{"\"x\"", "Tue, 01 Dec 2026 10:00:00 GMT", 123},
                                       Validators{"", "", -1}, Validators{"\"a: b\"", "", 0}})
    EXPECT_EQ(parseValidators(formatValidators(validators)), validators) << formatValidators(validators);
  EXPECT_EQ(formatValidators({"\"x\"", "", 5}), "etag: \"x\"\nlength: 5\n");
  EXPECT_EQ(parseValidators("colour: red\nlength: -3\nlength 4\netag: \"y\""), (Validators{"\"y\"", "", -1}));
}

// A record on a file is readable by anyone who can read the file: the
// addresses in it keep no user name or password.
TEST(AnswerRules, RecordedAddressesKeepNoCredentials) {
  const struct {
    const char* url;
    const char* recorded;
  } rows[] = {
      {"http://host/a.mp4", "http://host/a.mp4"},
      {"http://user:secret@host/a.mp4?x=1", "http://host/a.mp4?x=1"},
      {"https://user@host:8443/a%20b.mp4", "https://host:8443/a%20b.mp4"},
      {"not an address", ""},       // not kept
      {"http://u:p@host/a b", ""},  // libcurl refuses the blank: the password must not stay
  };
  for (const auto& row : rows) EXPECT_EQ(addressToRecord(row.url), row.recorded) << row.url;

  char path[] = "/tmp/sorvik-record-XXXXXX";
  const int fd = ::mkstemp(path);
  ASSERT_GE(fd, 0);
  ResumeRecord record;
  record.origin = "http://user:secret@host/a.mp4";
  record.referrer = "http://user:secret@host/play/1.html";
  if (writeResumeRecord(fd, record)) {  // a file system without user attributes keeps nothing
    EXPECT_EQ(recordedOrigin(path), "http://host/a.mp4");
    EXPECT_EQ(readResumeRecord(fd)->referrer, "http://host/play/1.html");
    recordSaved(fd, record.origin, record.referrer);
    EXPECT_EQ(recordedOrigin(path), "http://host/a.mp4");
  }
  ::close(fd);
  ::unlink(path);
}

}  // namespace
}  // namespace sorvik
