// Which addresses of a run are the same play page, read once.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "cli/address_list.h"
#include "text/url_parts.h"

namespace sorvik::cli {
namespace {

TEST(PageKey, AddressesThatRequestTheSamePageHaveOneKey) {
  struct Row {
    const char* why;
    const char* first;
    const char* second;
    bool same;
  };
  const Row rows[] = {
      {"the same text", "http://a.com/play/1.html", "http://a.com/play/1.html", true},
      {"scheme and host in any case", "http://a.com/play/1.html", "HTTP://A.Com/play/1.html", true},
      {"the default port named", "http://a.com/play/1.html", "http://a.com:80/play/1.html", true},
      {"https's default port", "https://a.com/play/1.html", "https://a.com:443/play/1.html", true},
      {"dot segments", "http://a.com/play/1.html", "http://a.com/x/../play/./1.html", true},
      {"a fragment, never sent", "http://a.com/play/1.html", "http://a.com/play/1.html#top", true},
      {"an empty path", "http://a.com", "http://a.com/", true},
      {"another port", "http://a.com/play/1.html", "http://a.com:8080/play/1.html", false},
      {"another scheme", "http://a.com/play/1.html", "https://a.com/play/1.html", false},
      {"a query", "http://a.com/play/1.html", "http://a.com/play/1.html?x", false},
      {"the path's case", "http://a.com/play/1.html", "http://a.com/Play/1.html", false},
      {"unreadable, byte for byte", "not an address", "not an address", true},
      {"unreadable, another text", "not an address", "not  an address", false},
  };
  for (const Row& row : rows)
    EXPECT_EQ(pageKey(row.first) == pageKey(row.second), row.same)
        << row.why << ": " << pageKey(row.first) << " / " << pageKey(row.second);
}

TEST(ListedOnce, EachPageKeepsItsFirstPlaceAndRepeatsAreCounted) {
  const ListedPages listed =
      listedOnce({"http://a.com/1.html", "http://a.com/2.html", "HTTP://a.com/1.html", "http://a.com/3.html",
                  "http://a.com/2.html#x", "http://a.com/1.html"});
  EXPECT_EQ(listed.pages,
            (std::vector<std::string>{"http://a.com/1.html", "http://a.com/2.html", "http://a.com/3.html"}));
  ASSERT_EQ(listed.repeated.size(), 2u);
  EXPECT_EQ(listed.repeated[0].address, "http://a.com/1.html");
  EXPECT_EQ(listed.repeated[0].times, 3);
  EXPECT_EQ(listed.repeated[1].address, "http://a.com/2.html");
  EXPECT_EQ(listed.repeated[1].times, 2);

  EXPECT_TRUE(listedOnce({}).pages.empty());
  EXPECT_TRUE(listedOnce({"http://a.com/1.html", "http://a.com/2.html"}).repeated.empty());
}

}  // namespace
}  // namespace sorvik::cli
