// Which media addresses are downloaded, and the address that is requested:
// the one rule of both front ends, row by row.
#include <gtest/gtest.h>

#include <string_view>

#include "extract/media_address.h"

namespace sorvik {
namespace {

using namespace std::string_view_literals;

// Short names for the table's fault column. Control also stands for DEL, the C1 controls and bytes
// that are not well-formed UTF-8.
constexpr auto None = MediaAddressFault::None;
constexpr auto Empty = MediaAddressFault::Empty;
constexpr auto Control = MediaAddressFault::ControlCharacter;
constexpr auto NotHttp = MediaAddressFault::NotAbsoluteHttp;

struct Row {
  const char* why;
  std::string_view address;  // as the scan cut it, UTF-8
  MediaAddressFault fault;
  // Empty in the rows with a fault, and the test compares it there too: a refused address must not
  // leave a url behind.
  const char* requested;  // the address sent, when downloaded
};

// Path and query have different escape sets: ` { } are escaped in a path but stay in a query,
// while ' is escaped in a query. Other characters beyond ASCII go byte by byte as UTF-8, so 歌
// becomes %E6%AD%8C, but a host keeps them. A % is left alone, even in %zz, so that an address
// already escaped is not escaped twice. Only blanks are trimmed at the ends; a leading tab is a
// Control fault, not something to cut off. The port 99999 fails because ports end at 65535.
const Row kRows[] = {
    {"a media file on the site", "http://127.0.0.1:8080/works/x.mp4", None,
     "http://127.0.0.1:8080/works/x.mp4"},
    {"https with a query", "https://media.example.com/works/x.mp4?sig=1&t=2", None,
     "https://media.example.com/works/x.mp4?sig=1&t=2"},
    {"the scheme in any case", "HtTpS://example.com/x.mp4", None, "https://example.com/x.mp4"},
    {"an IPv6 host", "http://[::1]:8080/x.mp4", None, "http://[::1]:8080/x.mp4"},
    {"a host in Chinese is left to the lookup", "http://视频.中国/x.mp4", None, "http://视频.中国/x.mp4"},
    {"a host alone", "http://example.com", None, "http://example.com"},
    {"a blank in the path", "http://host/with space.mp4", None, "http://host/with%20space.mp4"},
    {"Chinese in the path and the query", "http://host/歌/春.mp4?名=春", None,
     "http://host/%E6%AD%8C/%E6%98%A5.mp4?%E5%90%8D=%E6%98%A5"},
    {"what browsers escape in a path", "http://host/a\"<>`{}.mp4", None,
     "http://host/a%22%3C%3E%60%7B%7D.mp4"},
    {"what browsers escape in a query", "http://host/a.mp4?q=\"<>' `{}", None,
     "http://host/a.mp4?q=%22%3C%3E%27%20`{}"},
    {"a fragment is escaped as well", "http://host/a.mp4#t=1 s", None, "http://host/a.mp4#t=1%20s"},
    {"an escape already there stays", "http://host/a%20b%zz.mp4", None, "http://host/a%20b%zz.mp4"},
    {"blanks at either end go", "  http://host/a.mp4 ", None, "http://host/a.mp4"},
    {"a query without a path", "http://host?a=b c", None, "http://host?a=b%20c"},

    {"empty, as an empty hit leaves it", "", Empty, ""},
    {"only blanks", "   ", Empty, ""},
    {"a tab", "http://host/a\t.mp4", Control, ""},
    {"a line feed", "http://host/a\n.mp4", Control, ""},
    {"a leading tab", "\thttp://host/a.mp4", Control, ""},
    {"a NUL", "http://host/a\0.mp4"sv, Control, ""},
    {"DEL", "http://host/a\x7F.mp4", Control, ""},
    {"a C1 control", "http://host/a\xC2\x85.mp4", Control, ""},
    {"ill-formed UTF-8", "http://host/a\xE6\xB5.mp4", Control, ""},
    {"a relative path", "/works/x.mp4", NotHttp, ""},
    {"a relative file name", "x.mp4", NotHttp, ""},
    {"scheme-relative", "//example.com/x.mp4", NotHttp, ""},
    {"http without a host", "http:///x.mp4", NotHttp, ""},
    {"http with a path only", "http:/x.mp4", NotHttp, ""},
    {"http with no slashes", "http:x.mp4", NotHttp, ""},
    {"http and nothing else", "http://", NotHttp, ""},
    {"a port out of range", "http://example.com:99999/x.mp4", NotHttp, ""},
    {"a blank in the host", "http://exa mple.com/x.mp4", NotHttp, ""},
    {"script", "javascript:document.title='pwned'", NotHttp, ""},
    {"script in capitals", "JAVASCRIPT:alert(1)", NotHttp, ""},
    {"a data address", "data:text/html;base64,PHNjcmlwdD4=", NotHttp, ""},
    {"a local file", "file:///etc/passwd", NotHttp, ""},
    {"ftp", "ftp://example.com/x.mp4", NotHttp, ""},
    {"a scheme that only starts like http", "httpx://example.com/x.mp4", NotHttp, ""},
    {"view-source of an http page", "view-source:http://example.com/", NotHttp, ""},
    {"blob", "blob:http://example.com/1234", NotHttp, ""},
};

TEST(MediaAddress, OnlyAbsoluteHttpAndHttpsWrittenAsABrowserSendsThem) {
  for (const Row& row : kRows) {
    // Puts the row's description on each failure below, including those that print no address
    // themselves.
    SCOPED_TRACE(row.why);
    const MediaAddress checked = checkMediaAddress(row.address);
    EXPECT_EQ(checked.fault, row.fault) << row.address;
    EXPECT_EQ(checked.url, row.requested);
    // Holds the texts to the enum: a fault must have words for the user, and None must have none.
    // A new fault value needs a row here for its text to be checked.
    EXPECT_EQ(mediaAddressFaultText(checked.fault).empty(), row.fault == None);
  }
}

}  // namespace
}  // namespace sorvik
