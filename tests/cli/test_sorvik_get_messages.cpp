// The real sorvik-get: what it prints of the text that pages, servers and
// list files bring, and its messages for what goes wrong before a download.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

#include "sorvik_get_fixture.h"

namespace sorvik {
namespace {

using test::filesIn;
using test::Finished;
using test::playPageHtml;
namespace fs = std::filesystem;

// The first control byte in `text` other than those in `allowed`, or -1.
int firstControl(std::string_view text, std::string_view allowed) {
  // Returns at the first hit, and the result is 0 to 31 or 127, so -1 can never be mistaken for a
  // byte that was found.
  for (const char c : text) {
    // Plain char may be signed, and then the bytes of Chinese text would be negative and pass for
    // control bytes. As unsigned, 0xE5 is 229 and is let through.
    const auto byte = static_cast<unsigned char>(c);
    if ((byte < 0x20 || byte == 0x7F) && allowed.find(c) == std::string_view::npos) return byte;
  }
  return -1;
}

// One list of four addresses goes through both --print and a download, because the two write the
// same foreign text by different routes: a table on standard output, and messages on standard
// error.
TEST_F(SorvikGet, TextFromPagesAndListsReachesTheTerminalEscaped) {
  serveSong("/play/1.html", "a", "/works/one.wav", "bytes");
  // The hostile text sits in the media address. If it were printed raw, the ESC sequence would
  // reach the terminal, and the CR would move the cursor back so that the forged "已保存" covers the
  // real line.
  m_site.server().Get("/play/evil.html", [](const httplib::Request&, httplib::Response& response) {
    response.set_content(playPageHtml("evil", "http://127.0.0.1/\x1b]0;pwned\x07\r已保存：forged.wav"),
                         "text/html");
  });
  m_site.start();
  const std::string good = m_site.url("/play/1.html");
  // Here the escape byte is in the address the user lists. No handler is registered for this path,
  // so it also supplies a page that fails.
  const std::string escape = m_site.url("/play/\x1b[2J.html");
  // The 3000 letters are a query on the path of the good page, so the site answers as for that
  // page and only the address is long.
  const std::string longAddress = m_site.url("/play/1.html?") + std::string(3000, 'q');
  // A list saved with a byte-order mark, as Windows editors write it.
  const std::string list = write("list.txt", "\xEF\xBB\xBF" + good + "\n" + m_site.url("/play/evil.html") +
                                                 "\n" + escape + "\n" + longAddress + "\n");

  const Finished printed = run({"--print", "-a", list});
  EXPECT_EQ(printed.exitCode, 1);
  // rfind with position 0 is a "starts with" test. It also shows that the byte-order mark was
  // dropped, since otherwise the first address would not begin the output.
  EXPECT_EQ(printed.out.rfind(good + "\t" + m_site.url("/works/one.wav") + "\n", 0), 0u) << printed.out;
  EXPECT_EQ(firstControl(printed.out, "\t\n"), -1) << printed.out;
  EXPECT_EQ(firstControl(printed.err, "\n"), -1) << printed.err;
  // A page that fails still gets its line: the escaped address, a tab and an empty media column.
  // The expected text holds a backslash and "x1b" as ordinary characters.
  EXPECT_NE(printed.out.find(m_site.url("/play/\\x1b[2J.html") + "\t\n"), std::string::npos) << printed.out;
  EXPECT_NE(printed.out.find("字节，已截断）\t"), std::string::npos);
  // The long address alone has over 3000 bytes, so a total below 2000 is possible only if it was
  // cut.
  EXPECT_LT(printed.out.size(), 2000u);

  const Finished downloaded = run({"-o", out().string(), "-a", list});
  EXPECT_EQ(downloaded.exitCode, 1);
  // Tab is allowed in the --print table but not here: messages may hold no control byte except the
  // newline that ends a line.
  EXPECT_EQ(firstControl(downloaded.err, "\n"), -1) << downloaded.err;
  EXPECT_NE(downloaded.err.find("失败：" + m_site.url("/play/\\x1b[2J.html") + "："), std::string::npos)
      << downloaded.err;
  EXPECT_NE(downloaded.err.find("\\x1b]0;pwned\\x07\\x0d"), std::string::npos) << downloaded.err;
  // The forged words may appear inside a message, but never at the start of a line, where they
  // would look like a real report.
  EXPECT_EQ(downloaded.err.find("\n已保存：forged"), std::string::npos);
  EXPECT_EQ(filesIn(out()).size(), 2u);  // the good page, twice: the long address is the same page
}

// A folder in which no file can be made: one without write permission, or,
// for root, whom permissions do not stop, /sys. Empty when there is none.
std::string unwritableFolder(const fs::path& scratch) {
  // Tries to create a file instead of reading the mode bits, which say nothing about what root can
  // do. O_EXCL makes the open fail when "probe" exists already, so a file that was there before is
  // never opened or removed.
  const auto writable = [](const fs::path& dir) {
    const fs::path probe = dir / "probe";
    const int fd = ::open(probe.c_str(), O_WRONLY | O_CREAT | O_EXCL, 0600);
    if (fd < 0) return false;
    ::close(fd);
    fs::remove(probe);
    return true;
  };
  const fs::path locked = scratch / "locked";
  fs::create_directories(locked);
  fs::permissions(locked, fs::perms::owner_read | fs::perms::owner_exec);
  if (!writable(locked)) return locked.string();
  if (fs::is_directory("/sys") && !writable("/sys")) return "/sys";
  return {};
}

// Each row fails on its arguments alone. Exit code 2 goes with an input file that cannot be read,
// 1 with an output folder that cannot be used.
TEST_F(SorvikGet, WhatIsWrongBeforeTheFirstFetchIsSaidInChinese) {
  serveSong("/play/1.html", "a", "/works/one.wav", "bytes");
  m_site.start();
  const std::string page = m_site.url("/play/1.html");
  // An ordinary file, used below as if it were a folder: "a-file/songs" cannot be created.
  const std::string file = write("a-file", "x");
  fs::create_directories(m_scratch / "a-folder");
  struct Row {
    const char* what;
    std::vector<std::string> args;
    int exitCode;
    std::string said;
  };
  std::vector<Row> rows{
      {"-a that is not there",
       {"-a", (m_scratch / "absent.txt").string()},
       2,
       "无法读取地址文件“" + (m_scratch / "absent.txt").string() + "”：文件或文件夹不存在（"},
      {"-a that is a folder", {"-a", (m_scratch / "a-folder").string()}, 2, "：这是一个文件夹（"},
      {"-o inside a file", {"-o", file + "/songs", page}, 1, "：路径中有一项不是文件夹（"},
      {"--cookies that is not there",
       {"--cookies", (m_scratch / "absent").string(), page},
       2,
       "无法读取 Cookie 文件“" + (m_scratch / "absent").string() + "”：文件或文件夹不存在（"},
  };
  // This row depends on the machine, so it is added at run time. Without such a folder the test is
  // marked as failed, but the other rows still run.
  if (const std::string locked = unwritableFolder(m_scratch); !locked.empty())
    rows.push_back(
        {"-o that cannot be written", {"-o", locked, page}, 1, "无法写入文件夹“" + locked + "”：没有权限（"});
  else
    ADD_FAILURE() << "no folder here that cannot be written";
  for (const Row& row : rows) {
    const Finished finished = run(row.args);
    EXPECT_EQ(finished.exitCode, row.exitCode) << row.what;
    EXPECT_NE(finished.err.find(row.said), std::string::npos) << row.what << "\n" << finished.err;
  }
  // Found before any page was fetched.
  EXPECT_TRUE(m_log.seen().empty());
  // Undoes what unwritableFolder did to "locked". That folder is made even when /sys is the one
  // returned, so this holds for both results.
  fs::permissions(m_scratch / "locked", fs::perms::owner_all);
}

// Of the four cookies only "good" is fit to send. The value of "split" would smuggle in a second
// cookie, admin=1, "bell" has a control byte in its value, and the last one has an escape byte in
// its name.
TEST_F(SorvikGet, CookiesThatAreNotCookieOctetsAreNeverSent) {
  serveSong("/play/1.html", "a", "/works/one.wav", "bytes");
  m_site.start();
  const std::string jar = write("cookies.txt",
                                "127.0.0.1\tFALSE\t/\tFALSE\t0\tgood\t1\n"
                                "127.0.0.1\tFALSE\t/\tFALSE\t0\tsplit\ta; admin=1\n"
                                "127.0.0.1\tFALSE\t/\tFALSE\t0\tbell\tx\x07\n"
                                "127.0.0.1\tFALSE\t/\tFALSE\t0\tta\x1b[2Jg\tv\n");

  const Finished finished = run({"--cookies", jar, "-o", out().string(), m_site.url("/play/1.html")});

  EXPECT_EQ(finished.exitCode, 0) << finished.err;
  ASSERT_EQ(m_log.seenFor("/play/1.html").size(), 1u);
  // Compares the whole header, so any trace of the three bad cookies would fail here. The media
  // request below is held to the same rule as the page request.
  EXPECT_EQ(m_log.seenFor("/play/1.html")[0].cookie, "good=1");
  ASSERT_EQ(m_log.seenFor("/works/one.wav").size(), 1u);
  EXPECT_EQ(m_log.seenFor("/works/one.wav")[0].cookie, "good=1");
  EXPECT_NE(finished.err.find("有 3 个 Cookie 的名称或值含有不允许的字符，已跳过"), std::string::npos)
      << finished.err;
}

}  // namespace
}  // namespace sorvik
