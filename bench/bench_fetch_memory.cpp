// The peak memory of a page fetch that is refused or cut short, against the
// text of a page at the page bound (64 MiB of body, 128 MiB of UTF-16 text),
// in one process: before each case the kernel's high-water mark of resident
// memory is reset (/proc/self/clear_refs), and the case's figure is the mark
// afterwards less the resident memory before.
// - a server that announces a 64 MiB body and sends 64 KiB of it;
// - a gzip bomb, 256 MiB of zeros in about 256 KiB, refused at the bound;
// - for information, a page of half the bound that is fetched whole.
// Not a Google Benchmark program: it prints ratio lines and asserts nothing.
#include <fcntl.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <string>
#include <vector>

#include "gzip.h"
#include "net/fetch_failure_text.h"
#include "net/view_source.h"
#include "ratio_line.h"
#include "raw_server.h"

namespace {

using sorvik::FetchFailure;
using sorvik::FetchOptions;
using sorvik::test::RawConnection;
using sorvik::test::RawServer;

constexpr std::size_t kMiB = 1024 * 1024;

[[noreturn]] void fail(const std::string& what) {
  std::fprintf(stderr, "bench_fetch_memory: %s\n", what.c_str());
  std::exit(1);
}

// A field of /proc/self/status in KiB ("VmRSS", "VmHWM").
std::size_t statusKiB(const std::string& field) {
  std::ifstream status("/proc/self/status");
  for (std::string line; std::getline(status, line);)
    if (line.starts_with(field + ":")) return std::stoul(line.substr(field.size() + 1));
  fail("no " + field + " in /proc/self/status");
}

void resetPeak() {
  const int fd = ::open("/proc/self/clear_refs", O_WRONLY | O_CLOEXEC);
  if (fd < 0 || ::write(fd, "5", 1) != 1) fail("cannot reset the peak (/proc/self/clear_refs)");
  ::close(fd);
}

// The gzip form of `bytes` zeros, compressed a MiB at a time.
std::string gzipBomb(std::size_t bytes) {
  std::string out;
  httplib::detail::gzip_compressor compressor;
  const std::string zeros(kMiB, '\0');
  for (std::size_t done = 0; done < bytes; done += kMiB)
    if (!compressor.compress(zeros.data(), zeros.size(), done + kMiB >= bytes,
                             [&](const char* chunk, std::size_t n) {
                               out.append(chunk, n);
                               return true;
                             }))
      fail("gzip failed");
  return out;
}

struct Case {
  const char* name;
  std::string response;  // the whole answer, head and body
  FetchFailure expected;
  sorvik::bench::RatioTarget target;
};

// The fetch's own peak for `response`, in MiB.
double peakMiB(const Case& row) {
  RawServer server([&row](RawConnection& connection) {
    if (connection.readRequestHead()) connection.send(row.response);
  });
  resetPeak();
  const std::size_t before = statusKiB("VmRSS");
  const std::string url = server.url("/page");
  const sorvik::PageFetch fetch =
      sorvik::fetchPageSource(std::u16string(url.begin(), url.end()), u"GB2312", FetchOptions{});
  const std::size_t peak = statusKiB("VmHWM");
  if (fetch.failure != row.expected)
    fail(std::string(row.name) + ": " + std::string(sorvik::fetchFailureName(fetch.failure)) + " " +
         fetch.detail);
  return static_cast<double>(peak - before) / 1024.0;
}

}  // namespace

int main() {
  using sorvik::bench::RatioTarget;
  const double textAtTheBound = 2.0 * static_cast<double>(FetchOptions{}.maxBodyBytes) / kMiB;
  const std::string bomb = gzipBomb(256 * kMiB);
  const std::string half(FetchOptions{}.maxBodyBytes / 2, 'a');
  const std::vector<Case> cases = {
      {"announced_64MiB_sent_64KiB",
       "HTTP/1.1 200 OK\r\nContent-Type: text/html\r\nContent-Length: 67108864\r\n\r\n" +
           std::string(64 * 1024, 'a'),
       FetchFailure::ConnectionBroken, RatioTarget::atMost(0.05)},
      {"gzip_bomb_256MiB",
       "HTTP/1.1 200 OK\r\nContent-Type: text/html\r\nContent-Encoding: gzip\r\nContent-Length: " +
           std::to_string(bomb.size()) + "\r\n\r\n" + bomb,
       FetchFailure::TooLarge, RatioTarget::atMost(1.10)},
      {"page_32MiB_whole",
       "HTTP/1.1 200 OK\r\nContent-Type: text/html\r\nContent-Length: " + std::to_string(half.size()) +
           "\r\n\r\n" + half,
       FetchFailure::None, RatioTarget::none()},
  };
  for (const Case& row : cases) {
    const double peak = peakMiB(row);
    std::printf("%s: peak %.1f MiB\n", row.name, peak);
    std::fputs(sorvik::bench::ratioLine(row.name, "fetch peak", "text_at_the_bound", peak / textAtTheBound,
                                        row.target)
                   .c_str(),
               stdout);
  }
}
