// Where downloads are written: numbered names, the ".part" rules, the rename
// that never replaces a file; and which media addresses are downloaded.
#include <gtest/gtest.h>
#include <unistd.h>

#include <cerrno>
#include <filesystem>
#include <fstream>
#include <optional>
#include <set>
#include <string>

#include "extract/media_address.h"
#include "save/file_name.h"
#include "save/save_target.h"
#include "text/url_parts.h"

namespace sorvik {
namespace {

namespace fs = std::filesystem;

// The number goes before the extension, and number 0 leaves the name as it is. Only the last
// suffix counts as the extension, except that a pair such as ".TAR.ZST" stays whole in either
// case; a leading dot alone starts no extension, so ".profile" gets its number at the end.
TEST(SaveTarget, NumberedNames) {
  EXPECT_EQ(numberedFileName("song.mp3", 0), "song.mp3");
  EXPECT_EQ(numberedFileName("song.mp3", 1), "song (1).mp3");
  EXPECT_EQ(numberedFileName("a.b.wav", 2), "a.b (2).wav");
  EXPECT_EQ(numberedFileName("src.TAR.ZST", 2), "src (2).TAR.ZST");
  EXPECT_EQ(numberedFileName("song", 3), "song (3)");
  EXPECT_EQ(numberedFileName(".profile", 1), ".profile (1)");
}

// The one chooser of numbered names: in order from its first number, the
// first one taken, ended by a stop, and never past kMaxFileNumber.
TEST(SaveTarget, TheNumberedNameChooserStopsAtItsBound) {
  struct Row {
    const char* what;
    int from;
    int takeAt;  // the number taken; -1 none
    int stopAt;  // the number that stops; -1 none
    std::optional<std::string> chosen;
    // The bound is inclusive: numbers 0 to 9999 make 10000 tries, hence kMaxFileNumber + 1 in the
    // rows that run to the end.
    int tried;  // how many names were judged
  };
  const Row rows[] = {
      {"the name itself", 0, 0, -1, "a.mp3", 1},
      {"the first usable number", 0, 3, -1, "a (3).mp3", 4},
      {"counting on from a number", 5, 7, -1, "a (7).mp3", 3},
      {"a stop ends it with none", 0, 4, 2, std::nullopt, 3},
      {"the last number of the bound", 0, kMaxFileNumber, -1, "a (9999).mp3", kMaxFileNumber + 1},
      {"nothing usable up to the bound", 0, -1, -1, std::nullopt, kMaxFileNumber + 1},
      {"beginning past the bound", kMaxFileNumber + 1, -1, -1, std::nullopt, 0},
  };
  for (const Row& row : rows) {
    int tried = 0;
    // Moves on by one with each call, so a number skipped, repeated or judged out of order shows
    // up as a wrong candidate name.
    int expected = row.from;
    const auto chosen = firstNumberedName("a.mp3", row.from, [&](const std::string& candidate) {
      EXPECT_EQ(candidate, numberedFileName("a.mp3", expected)) << row.what;
      const int n = expected++;
      ++tried;
      // In the stop row 0 and 1 pass and 2 stops, which makes three tries; number 4, which would
      // have been taken, is never reached.
      if (n == row.stopAt) return NameTry::Stop;
      return n == row.takeAt ? NameTry::Take : NameTry::Pass;
    });
    EXPECT_EQ(chosen ? std::optional(chosen->name) : std::nullopt, row.chosen) << row.what;
    // The stop row has a takeAt although nothing is chosen, so row.chosen decides whether a number
    // is expected at all.
    EXPECT_EQ(chosen ? chosen->number : -1, row.chosen ? row.takeAt : -1) << row.what;
    EXPECT_EQ(tried, row.tried) << row.what;
  }
}

// A new download needs both the name and its ".part" to be free. Resuming accepts an existing
// ".part", but only while the finished name is absent. In the last row 0 and 2 fail on the
// finished name and 1 on its ".part", which leaves 3.
TEST(SaveTarget, ChoosesTheFirstFreeName) {
  struct Row {
    const char* what;
    std::set<std::string> taken;
    bool resume;
    std::string name;
    bool resumes;
  };
  const Row rows[] = {
      {"a free name", {}, false, "a.mp3", false},
      {"the name taken", {"a.mp3"}, false, "a (1).mp3", false},
      {"its .part taken", {"a.mp3.part"}, false, "a (1).mp3", false},
      {"resuming its .part", {"a.mp3.part"}, true, "a.mp3", true},
      {"resuming, but the name is complete", {"a.mp3"}, true, "a (1).mp3", false},
      {"resuming the numbered .part", {"a.mp3", "a (1).mp3.part"}, true, "a (1).mp3", true},
      {"both taken twice", {"a.mp3", "a (1).mp3.part", "a (2).mp3"}, false, "a (3).mp3", false},
  };
  for (const Row& row : rows) {
    const auto target = chooseSaveTarget("a.mp3", row.resume,
                                         [&](const std::string& name) { return row.taken.contains(name); });
    // Ends the test here when there is no target, since the next lines dereference it.
    ASSERT_TRUE(target) << row.what;
    EXPECT_EQ(target->fileName, row.name) << row.what;
    EXPECT_EQ(target->resume, row.resumes) << row.what;
  }
  // With every name taken the search has to end with no target instead of counting on forever.
  EXPECT_FALSE(chooseSaveTarget("a", false, [](const std::string&) { return true; }));
}

TEST(SaveTarget, PublishingNeverReplacesAFile) {
  // The process id keeps test processes running at the same time out of each other's folder.
  const fs::path dir = fs::path(::testing::TempDir()) / ("publish-" + std::to_string(::getpid()));
  fs::remove_all(dir);
  fs::create_directories(dir);
  // Each temporary stream closes at the end of its statement, so the contents are on disk before
  // publishPart renames anything.
  std::ofstream(dir / "a.mp3.part") << "new";
  std::ofstream(dir / "a.mp3") << "old";

  EXPECT_EQ(publishPart(dir, "a.mp3.part", "a.mp3"), "a (1).mp3");
  std::ifstream old(dir / "a.mp3");
  std::string text;
  old >> text;
  EXPECT_EQ(text, "old");
  EXPECT_TRUE(fs::exists(dir / "a (1).mp3"));
  EXPECT_FALSE(fs::exists(dir / "a.mp3.part"));
  // A missing source is an error to report, not a taken name to count past.
  const SystemResult<std::string> gone = publishPart(dir, "gone.part", "gone");
  EXPECT_FALSE(gone);
  EXPECT_EQ(gone.error(), ENOENT);  // the reason travels in the result
  fs::remove_all(dir);
}

// A name numbered when it was chosen goes on counting from its number: the
// next name of "song (1).wav" is "song (2).wav", never "song (1) (1).wav".
TEST(SaveTarget, PublishingANumberedNameCountsOnFromItsNumber) {
  const fs::path dir = fs::path(::testing::TempDir()) / ("publish-numbered-" + std::to_string(::getpid()));
  fs::remove_all(dir);
  fs::create_directories(dir);
  for (const char* name : {"song.wav", "song (1).wav", "song (1).wav.part", "song (2).wav.part"})
    std::ofstream(dir / name) << name;

  // The plain name and the number are passed separately, so counting starts at 1, finds it taken
  // and moves to 2. The waiting "song (2).wav.part" does not reserve that name.
  EXPECT_EQ(publishPart(dir, "song (1).wav.part", "song.wav", 1), "song (2).wav");
  // Depends on the call before it, which has just taken "song (2).wav".
  EXPECT_EQ(publishPart(dir, "song (2).wav.part", "song.wav", 2), "song (3).wav");
  std::set<std::string> names;
  for (const auto& entry : fs::directory_iterator(dir)) names.insert(entry.path().filename().string());
  // Comparing the whole set also proves that both ".part" files are gone.
  EXPECT_EQ(names, (std::set<std::string>{"song.wav", "song (1).wav", "song (2).wav", "song (3).wav"}));
  fs::remove_all(dir);
}

// The scheme matches in either case and a host is required. A space in the path is accepted, but a
// line break is refused.
TEST(UrlParts, OnlyAbsoluteHttpAndHttpsAddressesAreDownloaded) {
  struct Row {
    const char* url;
    bool downloaded;
  };
  const Row rows[] = {
      {"http://a.example/b.mp3", true},
      {"HTTPS://a.example/b.mp3?x=1", true},
      {"http://127.0.0.1:8080/works/a.wav", true},
      {"", false},
      {"/works/a.wav", false},
      {"a.example/b.mp3", false},
      {"javascript:alert(1)", false},
      {"data:audio/wav;base64,AAAA", false},
      {"file:///etc/passwd", false},
      {"ftp://a.example/b.mp3", false},
      {"http:///b.mp3", false},
      {"http://a.example/b c.mp3", true},  // sent as b%20c.mp3, as a browser sends it
      {"http://a.example/b\n.mp3", false},
  };
  for (const Row& row : rows)
    EXPECT_EQ(checkMediaAddress(row.url).fault == MediaAddressFault::None, row.downloaded) << row.url;
  // The query and fragment are cut off first; a path ending in a slash has an empty last segment.
  EXPECT_EQ(lastPathSegment("http://a/works/song.mp3?x=1#y"), "song.mp3");
  EXPECT_EQ(lastPathSegment("http://a/works/"), "");
}

}  // namespace
}  // namespace sorvik
