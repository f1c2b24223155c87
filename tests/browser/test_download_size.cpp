// When an answer's announced length is the size of the file a page's
// download saves.
#include <gtest/gtest.h>

#include "browser/download_size.h"

namespace {

struct Row {
  const char* what;
  long status;
  // Kept apart from 0, which is a real length: the empty file expects 0, an answer without a
  // length -1.
  std::optional<std::uint64_t> length;
  const char* contentType;  // of the answer to the lookup
  const char* mimeType;     // of the engine's request
  // The expected result, signed so that -1 can stand for an unknown size.
  qint64 size;
};

// A length counts only with status 200, a matching type and a value that fits qint64. The last
// row's 1 << 63 is one more than the largest qint64, so it must give -1.
TEST(AnnouncedSize, CountsOnlyAnAnswerThatIsTheFile) {
  const Row rows[] = {
      {"a 200 of the same type", 200, 1234, "application/zip", "application/zip", 1234},
      {"parameters and case aside", 200, 1234, "Video/MP4; codecs=avc1", "video/mp4", 1234},
      {"any type when the engine names none", 200, 1234, "application/zip", "", 1234},
      {"an empty file", 200, 0, "text/plain", "text/plain", 0},
      {"a page in place of the file (a login)", 200, 512, "text/html", "application/zip", -1},
      {"an error answer", 404, 512, "application/zip", "application/zip", -1},
      {"a partial answer", 206, 512, "application/zip", "application/zip", -1},
      {"no length", 200, std::nullopt, "application/zip", "application/zip", -1},
      {"no answer", 0, std::nullopt, "", "application/zip", -1},
      {"a length past what a size holds", 200, std::uint64_t(1) << 63, "video/mp4", "video/mp4", -1},
  };
  // EXPECT_EQ carries on after a mismatch, so one run reports each failing row, told apart by its
  // label.
  for (const Row& row : rows)
    EXPECT_EQ(sorvik::announcedSize(row.status, row.length, QString::fromLatin1(row.contentType),
                                    QString::fromLatin1(row.mimeType)),
              row.size)
        << row.what;
}

}  // namespace
