// How well the window keeps up while a parse waits for its page: the longest
// gap between ticks of a 10 ms QTimer on the GUI thread while "解析地址"
// parses a 1 MiB GBK play page that a loopback server spreads over 2 s,
// against the longest gap over 2 s of the same window idling, in the same
// run (the real engine, offscreen). Each phase runs several times; the
// medians of the longest gaps are compared.
#include <QApplication>
#include <QElapsedTimer>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTimer>
#include <QWebEngineProfile>
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <string>
#include <thread>
#include <vector>

#include "browser/download_manager.h"
#include "browser/engine_environment.h"
#include "browser/web_browser.h"
#include "loopback_server.h"
#include "play_page.h"
#include "ratio_line.h"
#include "window/browser_cookies.h"
#include "window/main_window.h"
#include "window/text_field.h"

namespace {

using namespace std::chrono_literals;

constexpr int kTickMs = 10;
constexpr int kRuns = 5;
constexpr std::size_t kPageBytes = 1024 * 1024;
constexpr int kSlices = 20;  // the page goes out in this many slices, 100 ms apart

// Runs the event loop until `done` holds or `limitMs` passes, with a 10 ms
// timer ticking on it; the longest gap between two ticks, in milliseconds.
template <typename Done>
double longestGap(Done done, int limitMs) {
  QElapsedTimer clock;
  clock.start();
  qint64 last = 0;
  qint64 longest = 0;
  QTimer ticker;
  ticker.setTimerType(Qt::PreciseTimer);
  QObject::connect(&ticker, &QTimer::timeout, [&] {
    const qint64 now = clock.nsecsElapsed();
    longest = std::max(longest, now - last);
    last = now;
  });
  ticker.start(kTickMs);
  QElapsedTimer limit;
  limit.start();
  while (!done() && limit.elapsed() < limitMs)
    QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents, 50);
  ticker.stop();
  return double(longest) / 1e6;
}

double median(std::vector<double> values) {
  std::sort(values.begin(), values.end());
  return values[values.size() / 2];
}

}  // namespace

int main(int argc, char** argv) {
  qputenv("no_proxy", "*");
  qputenv("QT_QPA_PLATFORM", SORVIK_BENCH_PLATFORM);
  qputenv("QT_LOGGING_RULES", "qt.webenginecontext.info=false");
  sorvik::prepareEngineEnvironment();
  QApplication app(argc, argv);

  const std::string page = sorvik::bench::makePlayPage(kPageBytes);
  sorvik::test::LoopbackServer server;
  server.server().Get("/home", [](const httplib::Request&, httplib::Response& response) {
    response.set_content("<!DOCTYPE html><title>home</title><p>home</p>", "text/html");
  });
  server.server().Get("/slow", [&page](const httplib::Request&, httplib::Response& response) {
    response.set_content_provider(
        page.size(), "text/html; charset=gbk",
        [&page](std::size_t offset, std::size_t length, httplib::DataSink& sink) {
          const std::size_t slice = page.size() / kSlices + 1;
          std::this_thread::sleep_for(100ms);
          return sink.write(page.data() + offset, std::min({length, slice, page.size() - offset}));
        });
  });
  server.start();

  QWebEngineProfile profile;
  sorvik::BrowserCookies cookies(&profile);
  QTemporaryDir downloadFolder;
  sorvik::DownloadManager downloads(&profile, downloadFolder.path());
  sorvik::Form1 window({QString::fromStdString(server.url("/home")), QString(), sorvik::FetchOptions{}},
                       {&profile, &cookies, &downloads});
  window.show();
  longestGap([&] { return window.WebBrowser1->title() == QStringLiteral("home"); }, 30000);

  std::vector<double> idle;
  std::vector<double> parsing;
  const QString slow = QString::fromStdString(server.url("/slow"));
  for (int run = 0; run < kRuns; ++run) {
    idle.push_back(longestGap([] { return false; }, 2000));
    window.Text2->setText(slow);
    window.Command5->click();
    parsing.push_back(longestGap([&] { return !window.isParsing(); }, 30000));
    if (!window.Command6->isEnabled()) {
      std::fprintf(stderr, "bench_responsiveness: the parse found no media address\n");
      return 1;
    }
  }
  std::printf("longest gap between %d ms ticks, median of %d runs: idle %.1f ms, parsing %.1f ms\n", kTickMs,
              kRuns, median(idle), median(parsing));
  std::printf(
      "%s", sorvik::bench::ratioLine("tick_gap_parse_1MiB_over_2s", "parsing", "idle",
                                     median(parsing) / median(idle), sorvik::bench::RatioTarget::atMost(2.0))
                .c_str());
  return 0;
}
