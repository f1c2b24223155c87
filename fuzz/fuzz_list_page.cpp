// Fuzzes readListPage for the promises of its result: every song is a play
// page on the page's own host, listed once; the next page is on that host;
// and the reading stays linear in the length of the page (the time-out).
//
// Input: the first byte picks how the rest becomes text. Even: every two bytes
// are one 16-bit character (low byte first). Odd: every byte picks a piece of
// a small alphabet of tags, attributes, quotes and references, so that they meet.
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <set>
#include <string>
#include <string_view>

#include "extract/list_page.h"
#include "text/url_parts.h"
#include "text_from_input.h"

namespace {

constexpr char kPage[] = "http://www.sorvik.test/singer/7/";

constexpr std::u16string_view kPieces[] = {
    u"<a href=",
    u"<A HREF='",
    u"<a rel=next href=\"",
    u"<link rel=next href=",
    u"</a>",
    u"</A",
    u">",
    u"<",
    u"\"",
    u"'",
    u" ",
    u"\n",
    u"/play/id_",
    u"../play/id_",
    u"http://www.sorvik.test/play/id_",
    u"//other.test/play/id_",
    u"1",
    u"99",
    u".html",
    u"#x",
    u"?q=1",
    u"下一页",
    u"&amp;",
    u"&#47;",
    u"<!--",
    u"-->",
    u"<script>",
    u"</script>",
    u"<style>",
    u"</style",
    u"=",
    u"/",
};
constexpr std::size_t kMaxPiecesText = 8192;

std::u16string textFromInput(const std::uint8_t* data, std::size_t size) {
  return sorvik::fuzz::textFromInput(data, size, kPieces, kMaxPiecesText);
}

[[noreturn]] void fail(const char* what, const std::string& address) {
  std::fprintf(stderr, "fuzz_list_page: %s: %s\n", what, address.c_str());
  __builtin_trap();
}

bool onThisHost(const std::string& address) {
  const auto parts = sorvik::urlParts(address);
  return parts && parts->host == "www.sorvik.test";
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const sorvik::ListPage page = sorvik::readListPage(textFromInput(data, size), kPage);
  std::set<std::string> seen;
  for (const sorvik::ListedSong& song : page.songs) {
    if (!sorvik::isPlayPageAddress(song.address)) fail("a song that is no play page", song.address);
    if (!onThisHost(song.address)) fail("a song on another host", song.address);
    if (!seen.insert(song.address).second) fail("a song listed twice", song.address);
    if (sorvik::pageKey(song.address) != song.address)
      fail("a song address not written as its key", song.address);
  }
  if (page.nextPage && !onThisHost(*page.nextPage)) fail("a next page on another host", *page.nextPage);
  return 0;
}
