// What the status line says after a parse, a hit and a saving, from the
// events Form1 reports to it: one row per story, the page the browser shows
// at the end, and the line's text then (none while a notice stands).
#include <gtest/gtest.h>

#include <QString>
#include <functional>
#include <optional>

#include "window/status_line.h"

namespace sorvik {
namespace {

using State = StatusLine::SavingState;

const QString kPlay = QStringLiteral("http://127.0.0.1/play/a.html");
const QString kOther = QStringLiteral("http://127.0.0.1/other.html");
// The three leading spaces count: the tests hand this text to hit() and expect text() to give it
// back whole, so a line that trimmed the message would fail.
const QString kDone = QStringLiteral("   解析完成，请点击下载按键下载");
// Every text() call gets this name, also in the rows that save “一”, “二” or “notes”. Those rows
// show that a saving's message takes its name from the saving and not from this argument.
const QString kSong = QStringLiteral("播放页 a");

// A parse of kPlay, begun while the browser showed `shown`, that found a media address.
void hitOnPlay(StatusLine& line, const QString& shown = kOther) {
  line.parseStarted(kPlay);
  // With the default page, kPlay and kOther both bring kDone back, one as the parsed page and the
  // other as the page shown at the hit. A row that needs kOther to count as elsewhere passes kPlay
  // here instead.
  line.hit(kDone, shown);
}

struct Row {
  const char* story;
  std::function<void(StatusLine&)> events;
  QString shownPage;            // the browser's page when the line is drawn
  // std::nullopt means that text() returns no value, which is not equal to an empty string.
  std::optional<QString> text;  // what the line says then
};

TEST(StatusLine, FollowsTheParseTheHitAndTheSaving) {
  const Row rows[] = {
      {"nothing happened yet", [](StatusLine&) {}, kPlay, std::nullopt},
      {"a parse under way keeps its notice", [](StatusLine& line) { line.parseStarted(kPlay); }, kPlay,
       std::nullopt},
      {"a hit, on the parsed page", [](StatusLine& line) { hitOnPlay(line); }, kPlay, kDone},
      {"a hit, on the page shown at the hit", [](StatusLine& line) { hitOnPlay(line); }, kOther, kDone},
      {"a hit, its page with a fragment and a final slash", [](StatusLine& line) { hitOnPlay(line); },
       kPlay + QStringLiteral("/#top"), kDone},
      {"a hit, the browser elsewhere", [](StatusLine& line) { hitOnPlay(line, kPlay); }, kOther,
       QStringLiteral("点击“下载”保存的是已解析的“%1”，不是当前网页").arg(kSong)},
      {"a notice after a hit stands",
       [](StatusLine& line) {
         hitOnPlay(line);
         // On kPlay a hit alone gives kDone, as an earlier row shows, so the missing text here
         // comes from this call.
         line.showNotice();
       },
       kPlay, std::nullopt},
      {"a saving that connects",
       [](StatusLine& line) {
         hitOnPlay(line);
         // No savingChanged() follows, so a saving must read as under way from its start, before
         // any state is reported.
         line.savingStarted(kSong);
       },
       kPlay, QStringLiteral("正在保存“%1”…").arg(kSong)},
      {"a saving that runs",
       [](StatusLine& line) { line.savingChanged(line.savingStarted(kSong), State::Running, false); }, kPlay,
       QStringLiteral("正在保存“%1”…").arg(kSong)},
      {"a saving whose cancel is asked for, not yet confirmed",
       [](StatusLine& line) { line.savingChanged(line.savingStarted(kSong), State::Running, true); }, kPlay,
       QStringLiteral("已取消保存“%1”").arg(kSong)},
      {"a saving completed",
       [](StatusLine& line) { line.savingChanged(line.savingStarted(kSong), State::Completed, false); },
       kPlay, QStringLiteral("“%1”已保存").arg(kSong)},
      {"a saving failed",
       [](StatusLine& line) { line.savingChanged(line.savingStarted(kSong), State::Failed, false); }, kPlay,
       QStringLiteral("“%1”没有保存：下载失败，原因见下载窗口").arg(kSong)},
      {"a saving cancelled",
       [](StatusLine& line) { line.savingChanged(line.savingStarted(kSong), State::Cancelled, true); }, kPlay,
       QStringLiteral("已取消保存“%1”").arg(kSong)},
      {"an earlier saving's end is not the last one's",
       [](StatusLine& line) {
         const int first = line.savingStarted(QStringLiteral("一"));
         line.savingStarted(QStringLiteral("二"));
         // The number from savingStarted() ties an event to its saving. If it were ignored, the
         // line would say “二”已保存 while that saving still runs.
         line.savingChanged(first, State::Completed, false);
       },
       kPlay, QStringLiteral("正在保存“二”…")},
      {"a page's download after a song: the line names its file",
       [](StatusLine& line) {
         line.savingChanged(line.savingStarted(kSong), State::Completed, false);
         const int page = line.savingStarted(QStringLiteral("notes"));
         // The new name arrives before the end is reported, and the completion message must use it
         // in place of “notes”.
         line.savingRenamed(page, QStringLiteral("notes.zip"));
         line.savingChanged(page, State::Completed, false);
       },
       kPlay, QStringLiteral("“notes.zip”已保存")},
      {"a song the folder held: the line names that copy, in every state",
       [](StatusLine& line) {
         const int saving = line.savingStarted(kSong);
         line.savingFoundCopy(saving, QStringLiteral("歌.mp4"));
         // The copy was reported before this change of state, so the change must not drop the
         // addition about it.
         line.savingChanged(saving, State::Running, false);
       },
       kPlay, QStringLiteral("正在保存“%1”…；下载文件夹中已有这首歌：歌.mp4").arg(kSong)},
      {"the next saving starts without the copy",
       [](StatusLine& line) {
         line.savingFoundCopy(line.savingStarted(kSong), QStringLiteral("歌.mp4"));
         // This second savingStarted() must clear the copy noted for the first, even though both
         // savings have the same name.
         line.savingChanged(line.savingStarted(kSong), State::Completed, false);
       },
       kPlay, QStringLiteral("“%1”已保存").arg(kSong)},
      {"an earlier saving keeps its name",
       [](StatusLine& line) {
         const int first = line.savingStarted(QStringLiteral("一"));
         line.savingStarted(QStringLiteral("二"));
         // A late rename carries the first saving's number, so “二” must stay in the line.
         line.savingRenamed(first, QStringLiteral("三"));
       },
       kPlay, QStringLiteral("正在保存“二”…")},
      {"a new parse leaves the saving for its notice",
       [](StatusLine& line) {
         line.savingChanged(line.savingStarted(kSong), State::Completed, false);
         // Without this call the line would still say that the song is saved; a new parse takes
         // that text away though the saving has ended.
         line.parseStarted(kPlay);
       },
       kPlay, std::nullopt},
  };
  for (const Row& row : rows) {
    // A fresh line for each row keeps saving numbers and remembered pages from leaking into the
    // next one.
    StatusLine line;
    row.events(line);
    EXPECT_EQ(line.text(row.shownPage, kSong), row.text) << row.story;
  }
}

// Once the browser has left the page shown at the hit, only the parsed page
// brings the completion message back.
TEST(StatusLine, ThePageShownAtTheHitCountsUntilTheBrowserLeavesIt) {
  // One line serves all four checks, and their order matters: text() itself is how the line learns
  // which page the browser shows.
  StatusLine line;
  hitOnPlay(line, kOther);
  EXPECT_EQ(line.text(kOther, kSong), kDone);
  const QString elsewhere = QStringLiteral("点击“下载”保存的是已解析的“%1”，不是当前网页").arg(kSong);
  EXPECT_EQ(line.text(QStringLiteral("http://127.0.0.1/third.html"), kSong), elsewhere);
  // The same page gave kDone three lines earlier. Asking about third.html in between ended its
  // claim, so text() is not a pure query and an extra call can change later answers.
  EXPECT_EQ(line.text(kOther, kSong), elsewhere);
  EXPECT_EQ(line.text(kPlay, kSong), kDone);
}

}  // namespace
}  // namespace sorvik
