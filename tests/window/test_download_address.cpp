// Which media addresses the download command may hand to the browser: the
// address comes out of a web page, so only an absolute http or https address
// with a host is opened.
#include <gtest/gtest.h>

#include <QString>
#include <QUrl>
#include <optional>
#include <string>

#include "extract/media_address.h"
#include "window/download_address.h"

namespace sorvik {
namespace {

struct Row {
  const char* why;
  const char* address;
  bool downloadable;
};

const Row kRows[] = {
    {"a media file on the site", "http://127.0.0.1:8080/works/x.mp4", true},
    {"https", "https://media.example.com/works/x.mp4?sig=1&t=2", true},
    {"the scheme in any case", "HTTP://example.com/x.mp4", true},
    {"mixed-case https", "HtTpS://example.com/x.mp4", true},
    {"an IPv6 host", "http://[::1]:8080/x.mp4", true},
    {"a host in Chinese", "http://视频.中国/x.mp4", true},
    {"a trailing blank goes, as in a browser", "http://example.com/x.mp4 ", true},
    {"a blank in the path", "http://example.com/with space.mp4", true},

    {"empty, as an empty hit leaves it", "", false},
    {"a relative path", "/works/x.mp4", false},
    {"a relative file name", "x.mp4", false},
    {"scheme-relative, no scheme of its own", "//example.com/x.mp4", false},
    {"a leading blank goes, as in a browser", " http://example.com/x.mp4", true},
    {"a leading tab likewise", "\thttp://example.com/x.mp4", false},
    {"http without a host", "http:///x.mp4", false},
    {"http with a path only", "http:/x.mp4", false},
    {"http with no slashes", "http:x.mp4", false},
    {"http and nothing else", "http://", false},
    {"a port out of range", "http://example.com:99999/x.mp4", false},
    {"a blank in the host", "http://exa mple.com/x.mp4", false},
    {"script", "javascript:document.title='pwned'", false},
    {"script in capitals", "JAVASCRIPT:alert(1)", false},
    {"a data address", "data:text/html;base64,PHNjcmlwdD4=", false},
    {"a local file", "file:///etc/passwd", false},
    {"a local file with a host", "file://localhost/etc/passwd", false},
    {"ftp", "ftp://example.com/x.mp4", false},
    {"the browser's own pages", "chrome://settings", false},
    {"a scheme that only starts like http", "httpx://example.com/x.mp4", false},
    {"view-source of an http page", "view-source:http://example.com/", false},
    {"blob", "blob:http://example.com/1234", false},
};

// The rule itself is tested with sorvik-get's (test_media_address); here, that
// the browser is handed exactly the address the rule writes.
TEST(DownloadAddress, OnlyAbsoluteHttpAndHttpsWithAHost) {
  for (const Row& row : kRows) {
    SCOPED_TRACE(row.why);
    EXPECT_EQ(isDownloadableAddress(QString::fromUtf8(row.address)), row.downloadable) << row.address;
    const std::optional<QUrl> url = downloadableUrl(QString::fromUtf8(row.address));
    if (url) {
      // The host may come out in its IDNA form; the rest is as the rule wrote it.
      const std::string rule = checkMediaAddress(row.address).url;
      const std::size_t authorityEnd = rule.find_first_of("/?#", rule.find("//") + 2);
      EXPECT_EQ(url->toEncoded(QUrl::RemoveScheme | QUrl::RemoveAuthority).toStdString(),
                authorityEnd == std::string::npos ? "" : rule.substr(authorityEnd));
    }
  }
}

}  // namespace
}  // namespace sorvik
