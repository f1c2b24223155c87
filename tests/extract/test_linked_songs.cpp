// How many songs a page without a media address links to, and the words that
// say it after its failure.
#include <gtest/gtest.h>

#include <string>

#include "extract/linked_songs.h"
#include "extract/play_page.h"

namespace {

using sorvik::linkedSongCount;
using sorvik::PlayPage;

// Stands for the page's own address in these tests: relative links are resolved against it while
// finalAddress is unset, and a link to id_9 is the page itself.
const char* const kAddress = "http://www.sorvik.test/play/id_9.html";

PlayPage pageWithout(std::u16string source, PlayPage::Outcome outcome = PlayPage::Outcome::NoMedia) {
  PlayPage page;
  page.outcome = outcome;
  page.pageSource = std::move(source);
  return page;
}

TEST(LinkedSongs, CountsThePlayPagesAPageWithoutMediaLinksTo) {
  struct Case {
    const char* why;
    std::u16string source;
    std::size_t songs;
  };
  // Fragments do not make a new song: id_1, id_2 and id_1#x give 2. In the third row id_9 is the
  // page at kAddress, which leaves 1.
  const Case cases[] = {
      {"no links", u"<p>nothing</p>", 0},
      {"two songs, one linked twice",
       u"<a href=/play/id_1.html>一</a><a href=/play/id_2.html>二</a><a href=/play/id_1.html#x>一</a>", 2},
      {"a link to itself is no other song", u"<a href=/play/id_9.html>这首</a><a href=/play/id_1.html>一</a>",
       1},
      {"links to other pages and hosts",
       u"<a href=/singer/1>歌手</a><a href=http://other.test/play/id_1.html>别处</a>", 0},
  };
  for (const Case& row : cases)
    EXPECT_EQ(linkedSongCount(pageWithout(row.source), kAddress), row.songs) << row.why;
}

TEST(LinkedSongs, OnlyAPageWithoutMediaIsCounted) {
  // With the outcome NoMedia this link would count as 1, so the zeros below come from the outcome
  // alone.
  const std::u16string links = u"<a href=/play/id_1.html>一</a>";
  for (const PlayPage::Outcome outcome : {PlayPage::Outcome::Found, PlayPage::Outcome::ErrorAnswer,
                                          PlayPage::Outcome::UnsafeMedia, PlayPage::Outcome::FetchFailed})
    EXPECT_EQ(linkedSongCount(pageWithout(links, outcome), kAddress), 0u);
}

TEST(LinkedSongs, LinksAreReadWhereThePageCameFrom) {
  PlayPage page = pageWithout(u"<a href=id_1.html>一</a><a href=id_7.html>七</a>");
  page.finalAddress = "http://www.sorvik.test/play/id_7.html";  // after a redirect
  // At /play/id_7.html the link id_1.html is a play page and id_7.html is the page itself, which
  // leaves 1. Resolved against /old/9 both would fall under /old/ and count for nothing.
  EXPECT_EQ(linkedSongCount(page, "http://www.sorvik.test/old/9"), 1u);
}

TEST(LinkedSongs, TheNoteNamesTheCount) {
  EXPECT_EQ(sorvik::linkedSongsNote(0), "");
  EXPECT_EQ(sorvik::linkedSongsNote(1), "（本页链接了 1 首歌曲）");
  EXPECT_EQ(sorvik::linkedSongsNote(25), "（本页链接了 25 首歌曲）");
}

}  // namespace
