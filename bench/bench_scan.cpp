// The media address scan against std::u16string::find of the key alone, over a
// 1 MiB page whose only key stands near its end.
#include <benchmark/benchmark.h>

#include <string>

#include "extract/scan.h"
#include "ratio_reporter.h"

namespace {

// Markup and Chinese text, with one play-page entry 200 characters before the end.
const std::u16string& page() {
  static const std::u16string text = [] {
    const std::u16string filler =
        u"<div class=\"item\"><a href=\"/play/id_1.html\">\u6B4C\u66F2\u89C6\u9891</a>"
        u"<span>work, song, url: \u4F60\u597D</span></div>\n";
    std::u16string t;
    while (t.size() < 1024 * 1024 - 200) t += filler;
    t += u"var works={worksUrl:\"http://media.example/works/1142340998430352635.mp4\",id:1};";
    t.resize(1024 * 1024, u' ');
    return t;
  }();
  return text;
}

void ours(benchmark::State& state) {
  for (auto _ : state) benchmark::DoNotOptimize(sorvik::scanWorksUrl(page()));
  state.SetBytesProcessed(state.iterations() * static_cast<long>(page().size() * 2));
}

void reference(benchmark::State& state) {
  for (auto _ : state) benchmark::DoNotOptimize(page().find(u"worksUrl"));
  state.SetBytesProcessed(state.iterations() * static_cast<long>(page().size() * 2));
}

BENCHMARK(ours)->Name("scanWorksUrl/page_1MiB");
BENCHMARK(reference)->Name("u16string_find/page_1MiB");

}  // namespace

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  sorvik::bench::RatioReporter reporter;
  benchmark::RunSpecifiedBenchmarks(&reporter);
  reporter.printRatio("scanWorksUrl", "u16string_find", "page_1MiB", 1.0);
  benchmark::Shutdown();
}
