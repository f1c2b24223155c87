// The songs a list page links to, and its next page; the walk over a list's
// pages against a real server.
#include <gtest/gtest.h>

#include <atomic>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "extract/linked_songs.h"
#include "extract/list_page.h"
#include "extract/play_page.h"
#include "extract/song_list.h"
#include "loopback_server.h"
#include "text/utf.h"

namespace sorvik {
namespace {

// The base for the relative links in the rows: ../../play/id_2.html climbs from /singer/7/ to the
// root, p2.html replaces index.html, and ?page=2 keeps it.
constexpr char kPage[] = "http://www.sorvik.test/singer/7/index.html";

// Keeps the order and any repeats, so comparing the result with a list checks both.
std::vector<std::string> addresses(const ListPage& page) {
  std::vector<std::string> all;
  for (const ListedSong& song : page.songs) all.push_back(song.address);
  return all;
}

TEST(ListPage, TakesThePlayPageLinksOfItsOwnHostInOrderEachOnce) {
  // Each link tries one rule. The host is compared without regard to case or to the default port,
  // and the scheme is not part of the comparison, so the https link to id_12 is taken as well.
  // References in an href are decoded before it is resolved: &#47;play&#x2F;id_4.html becomes
  // /play/id_4.html. A query stays in the address and a fragment goes, which makes id_1.html#again
  // a repeat of the first song.
  const std::u16string source =
      u"<html><head><link rel=stylesheet href=/s.css></head><body>"
      u"<a href=\"/play/id_1.html\">晨光&amp;小调</a>"
      u"<a class=x href='../../play/id_2.html#top'> 第二 <b>首</b>\n歌 </a>"
      u"<A HREF=http://WWW.Sorvik.test:80/play/id_3.html>三</A>"
      u"<a href=\"&#47;play&#x2F;id_4.html\">四</a>"
      u"<a href=\"/play/id_1.html#again\">again</a>"  // the first song again
      u"<a href=\"http://other.test/play/id_5.html\">other host</a>"
      u"<a href=\"/play/id_6.htm\">not a play page</a>"
      u"<a href=\"/play/id_x7.html\">not digits</a>"
      u"<a href=\"javascript:go('/play/id_8.html')\">script</a>"
      u"<!-- <a href=\"/play/id_9.html\">commented out</a> -->"
      u"<script>var s = '<a href=\"/play/id_10.html\">';</script>"
      u"<a href=\"/play/id_11.html?from=list\">with a query</a>"
      u"<a name=anchor>no href</a>"
      u"<a href=https://www.sorvik.test/play/id_12.html>secure</a>"
      u"</body></html>";
  const ListPage page = readListPage(source, kPage);
  const std::vector<std::string> expected = {"http://www.sorvik.test/play/id_1.html",
                                             "http://www.sorvik.test/play/id_2.html",
                                             "http://www.sorvik.test/play/id_3.html",
                                             "http://www.sorvik.test/play/id_4.html",
                                             "http://www.sorvik.test/play/id_11.html?from=list",
                                             "https://www.sorvik.test/play/id_12.html"};
  EXPECT_EQ(addresses(page), expected);
  ASSERT_EQ(page.songs.size(), expected.size());
  // The name comes from the first link to a song; the later text "again" does not replace it. Tags
  // are dropped, references decoded and runs of blanks and newlines made one blank, so " 第二
  // <b>首</b>\n歌 " reads "第二 首 歌".
  EXPECT_EQ(page.songs[0].name, u"晨光&小调");
  EXPECT_EQ(page.songs[1].name, u"第二 首 歌");
  EXPECT_FALSE(page.nextPage);
}

TEST(ListPage, FindsItsNextPage) {
  struct Row {
    const char* why;
    const char16_t* source;
    std::optional<std::string> next;
  };
  // The value of rel is a list of words compared without regard to case: "prefetch next" and NEXT
  // match, nextone does not. A link's text has to be 下一页 exactly once the blanks around it are
  // gone, so 下一页吧 does not match.
  const Row rows[] = {
      {"a link whose text is 下一页", u"<a href=\"?page=2\"> 下一页 </a>",
       "http://www.sorvik.test/singer/7/index.html?page=2"},
      {"rel=next on a link element", u"<link rel=\"prefetch next\" href=\"p2.html\">",
       "http://www.sorvik.test/singer/7/p2.html"},
      {"rel=next on an a element", u"<a rel=NEXT href=p3.html>&gt;</a>",
       "http://www.sorvik.test/singer/7/p3.html"},
      {"the first of two", u"<a href=p2.html>下一页</a><a href=p9.html>下一页</a>",
       "http://www.sorvik.test/singer/7/p2.html"},
      {"one on another host is none", u"<a href=\"http://x.test/p2.html\">下一页</a>", std::nullopt},
      {"another text is none", u"<a href=p2.html>下一页吧</a>", std::nullopt},
      {"rel=nextone is none", u"<link rel=nextone href=p2.html>", std::nullopt},
  };
  for (const Row& row : rows) {
    EXPECT_EQ(readListPage(row.source, kPage).nextPage, row.next) << row.why;
  }
}

TEST(ListPage, BadMarkupEndsTheReadingAndKeepsWhatCameBefore) {
  // Each row starts with a link to id_1 that must survive. In the first three, id_2 sits inside
  // something that never closes and must not be taken. In the last, the link's start tag is
  // complete, so the song counts although its </a> is missing.
  const std::u16string rows[] = {
      u"<a href=/play/id_1.html>一</a><a href=\"/play/id_2.html",  // a quote that never closes
      u"<a href=/play/id_1.html>一</a><!-- never closed <a href=/play/id_2.html>",
      u"<a href=/play/id_1.html>一</a><script><a href=/play/id_2.html>",
      u"<a href=/play/id_1.html>一",  // a link left open
  };
  for (const std::u16string& source : rows) {
    EXPECT_EQ(addresses(readListPage(source, kPage)),
              std::vector<std::string>{"http://www.sorvik.test/play/id_1.html"})
        << utf16ToUtf8(source);
  }
}

TEST(ListPage, APlayPageIsKnownByItsAddress) {
  // The id is the text of the digits between /play/id_ and .html, with a query or fragment
  // ignored. The path has to begin with /play/, at least one digit is needed, and a string that is
  // no address gives no id.
  EXPECT_EQ(playPageId("http://www.sorvik.com/play/id_1142340998430352635.html"), "1142340998430352635");
  EXPECT_EQ(playPageId("http://www.sorvik.com/play/id_12.html?x=1#y"), "12");
  for (const char* other :
       {"http://www.sorvik.com/play/id_.html", "http://www.sorvik.com/play/id_1.htm",
        "http://www.sorvik.com/x/play/id_1.html", "http://www.sorvik.com/singer/1", "not an address"}) {
    EXPECT_FALSE(playPageId(other)) << other;
  }
}

TEST(ListPage, OnlyAPageWithoutMediaAwayFromAPlayAddressIsAList) {
  // One page object is changed step by step, so each check relies on the fields set before it. The
  // outcome goes back to NoMedia before the redirect is tried; otherwise that last check would
  // fail for its outcome and not for its address.
  PlayPage page;
  page.outcome = PlayPage::Outcome::NoMedia;
  page.pageSource = u"<a href=/play/id_5.html>五</a>";
  EXPECT_TRUE(listPageOf(page, "http://www.sorvik.test/singer/1"));
  EXPECT_FALSE(listPageOf(page, "http://www.sorvik.test/play/id_9.html")) << "a play page lacking its media";
  page.pageSource = u"<a href=/about.html>about</a>";
  EXPECT_FALSE(listPageOf(page, "http://www.sorvik.test/singer/1")) << "no songs";
  page.pageSource = u"<a href=/play/id_5.html>五</a>";
  page.outcome = PlayPage::Outcome::Found;
  EXPECT_FALSE(listPageOf(page, "http://www.sorvik.test/singer/1")) << "a page with media";
  page.outcome = PlayPage::Outcome::NoMedia;
  // Read at /singer/1/x, the link would be /singer/play/id_5.html.
  page.finalAddress = "http://www.sorvik.test/singer/";  // after a redirect
  page.pageSource = u"<a href=../play/id_5.html>五</a>";
  const auto list = listPageOf(page, "http://www.sorvik.test/singer/1/x");
  ASSERT_TRUE(list);
  EXPECT_EQ(addresses(*list), std::vector<std::string>{"http://www.sorvik.test/play/id_5.html"});
}

// What a play page that lacks its media holds instead, for its message.
TEST(ListPage, APageWithoutMediaCountsTheOtherSongsItLinksTo) {
  PlayPage page;
  page.outcome = PlayPage::Outcome::NoMedia;
  page.pageSource =
      u"<a href=id_1.html>1</a><a href=id_2.html#c>2</a><a href=id_9.html>me</a><a href=/x>x</a>";
  // id_1 and id_2 are other songs, id_9 is the page itself and /x is no play page, which makes 2.
  EXPECT_EQ(linkedSongCount(page, "http://www.sorvik.test/play/id_9.html"), 2u);
  page.finalAddress = "http://www.sorvik.test/play/id_2.html";  // redirected there
  // Both the address asked for and the one the redirect led to are left out: without id_9 and id_2
  // only id_1 remains.
  EXPECT_EQ(linkedSongCount(page, "http://www.sorvik.test/play/id_9.html"), 1u);
  page.outcome = PlayPage::Outcome::Found;
  EXPECT_EQ(linkedSongCount(page, "http://www.sorvik.test/play/id_9.html"), 0u);
}

// A singer's pages on a loopback server: page N links to songs and to the
// page named in `next`.
class SongListWalk : public ::testing::Test {
 protected:
  // Call it once, before walk(), which needs the pages and the address of a running server. The
  // map is filled before the server starts and not changed afterwards, so the handler can read it
  // from the server's thread without a lock.
  void serve(std::map<std::string, std::string> pages) {
    m_pages = std::move(pages);
    m_server.server().Get(R"(/list/(.*))",
                          [this](const httplib::Request& request, httplib::Response& response) {
                            // Counted before the lookup, so a request that ends in 404 counts too.
                            ++m_requests;
                            const auto page = m_pages.find(request.matches[1]);
                            if (page == m_pages.end()) {
                              response.status = 404;
                              return;
                            }
                            response.set_content(page->second, "text/html; charset=utf-8");
                          });
    m_server.start();
  }

  // What the walk told of one page as it went.
  struct Told {
    // Holds copies of what the callback was given, so a test can look at them after the walk has
    // returned.
    std::size_t songsAdded;
    std::vector<std::string> songs;
    std::string next;
  };

  // The first page is taken from m_pages and not from the server, as if the caller had already
  // read it; a walk over n pages therefore makes n - 1 requests. firstName has to be a key of the
  // served pages, since at() throws for any other name.
  SongList walk(const std::string& firstName, std::vector<Told>* told = nullptr) {
    const std::string address = m_server.url("/list/" + firstName);
    const std::u16string source = sorvik::utf8ToUtf16(m_pages.at(firstName));
    FetchOptions options;
    // The server declares utf-8 while the call below names GB2312. On the pages fetched later, the
    // link text 下一页 is recognised only if their bytes are decoded as UTF-8.
    options.followDeclaredCharset = true;
    return readSongList(address, readListPage(source, address), u"GB2312", options, nullptr,
                        [told](const ListPageRead& read) {
                          if (!told) return;
                          std::vector<std::string> songs;
                          for (const ListedSong& song : read.songs) songs.push_back(song.address);
                          told->push_back({read.songsAdded, songs, std::string(read.next)});
                        });
  }

  test::LoopbackServer m_server;
  // Keyed by what follows /list/ in the address, so a link such as href=2 on one page leads to the
  // entry "2".
  std::map<std::string, std::string> m_pages;
  // Atomic because the handler raises it on a thread of the server while the test reads it on its
  // own.
  std::atomic<int> m_requests = 0;
};

TEST_F(SongListWalk, FollowsTheNextPagesAndTakesEachSongOnce) {
  // Page 2 repeats id_2 and adds only id_3, so the pages add 2, 1 and 1 songs, 4 in all. Its next
  // page is named by a link element, the first page's by the link's text, so both ways are
  // followed.
  serve({{"1", "<a href=/play/id_1.html>1</a><a href=/play/id_2.html>2</a><a href=2>下一页</a>"},
         {"2", "<a href=/play/id_2.html>2</a><a href=/play/id_3.html>3</a><link rel=next href=3>"},
         {"3", "<a href=/play/id_4.html>4</a>"}});
  std::vector<Told> told;
  const SongList list = walk("1", &told);
  EXPECT_EQ(list.end, SongList::End::LastPage);
  EXPECT_EQ(list.pagesRead, 3u);
  ASSERT_EQ(list.songs.size(), 4u);
  EXPECT_EQ(list.songs[2].address, m_server.url("/play/id_3.html"));
  // Each page as it came: the songs it added, and the page fetched next.
  ASSERT_EQ(told.size(), 3u);
  EXPECT_EQ(told[0].songsAdded, 2u);
  EXPECT_EQ(told[1].songsAdded, 1u);
  EXPECT_EQ(told[2].songsAdded, 1u);
  EXPECT_EQ(told[1].songs, std::vector<std::string>{m_server.url("/play/id_3.html")});
  EXPECT_EQ(told[2].songs, std::vector<std::string>{m_server.url("/play/id_4.html")});
  EXPECT_EQ(told[0].next, m_server.url("/list/2"));
  EXPECT_EQ(told[1].next, m_server.url("/list/3"));
  EXPECT_EQ(told[2].next, "");
  EXPECT_EQ(m_requests, 2) << "the first page is not fetched again";
}

TEST_F(SongListWalk, PagesThatGoRoundAreReadOnce) {
  // The fragment in 2#x does not keep /list/2 from being found. Page 2 then leads back to page 1,
  // which counts as read although it was never fetched, so the walk stops there after a single
  // request.
  serve({{"1", "<a href=/play/id_1.html>1</a><a href=2#x>下一页</a>"},
         {"2", "<a href=/play/id_2.html>2</a><a href=1>下一页</a>"}});
  const SongList list = walk("1");
  EXPECT_EQ(list.end, SongList::End::PageAgain);
  EXPECT_EQ(list.notRead, m_server.url("/list/1"));
  EXPECT_EQ(list.pagesRead, 2u);
  EXPECT_EQ(list.songs.size(), 2u);
  EXPECT_EQ(m_requests, 1);
}

TEST_F(SongListWalk, StopsAtFiftyPages) {
  std::map<std::string, std::string> pages;
  // Every page names a next one, so the walk ends at its bound and not for lack of links. The 60
  // pages have to be at least kMaxListPages: with a larger bound the walk would run into /list/61,
  // get a 404 and end as PageFailed.
  for (int n = 1; n <= 60; ++n) {
    pages[std::to_string(n)] = "<a href=/play/id_" + std::to_string(n) +
                               ".html>s</a><a href=" + std::to_string(n + 1) + ">下一页</a>";
  }
  serve(std::move(pages));
  const SongList list = walk("1");
  EXPECT_EQ(list.end, SongList::End::PageBound);
  // With a bound of 50 this is /list/51, the page that was named next but not requested.
  EXPECT_EQ(list.notRead, m_server.url("/list/" + std::to_string(kMaxListPages + 1)));
  EXPECT_EQ(list.pagesRead, kMaxListPages);
  EXPECT_EQ(list.songs.size(), kMaxListPages);
  EXPECT_EQ(m_requests, static_cast<int>(kMaxListPages) - 1);
}

TEST_F(SongListWalk, ANextPageThatFailsKeepsTheSongsBeforeIt) {
  // No page is called "missing", so the handler answers 404 with an empty body. The server did
  // answer, hence a status and no fetch failure, and the song from page 1 stays in the list.
  serve({{"1", "<a href=/play/id_1.html>1</a><a href=missing>下一页</a>"}});
  const SongList list = walk("1");
  EXPECT_EQ(list.end, SongList::End::PageFailed);
  EXPECT_EQ(list.status, 404);
  EXPECT_EQ(list.failure, FetchFailure::None) << "an empty error answer is told by its status";
  EXPECT_EQ(list.failedAddress, m_server.url("/list/missing"));
  EXPECT_EQ(list.songs.size(), 1u);
}

}  // namespace
}  // namespace sorvik
