// The page title against the least that any reader of a title must do: find
// the end tag (and, for a title that ends, copy its text out), over 1 MiB.
// "unclosed" is a page whose "<title>" never ends, with markup and references
// all the way; "long_title" is a 1 MiB title of Chinese text, blanks and
// references.
#include <benchmark/benchmark.h>

#include <string>

#include "extract/page_title.h"
#include "ratio_reporter.h"

namespace {

constexpr std::size_t kSize = 1024 * 1024;

std::u16string repeatedTo(std::u16string text, std::u16string_view piece, std::u16string_view end) {
  while (text.size() < kSize - end.size()) text += piece;
  text.resize(kSize - end.size(), u' ');
  return text += end;
}

const std::u16string& unclosed() {
  static const std::u16string text =
      repeatedTo(u"<html><head><title>",
                 u"<div class=\"item\"><a href=\"/play/id_1.html\">\u6B4C\u66F2&amp;\u89C6\u9891</a>"
                 u"<span>&#20013;&nbsp;\u4F60\u597D</span></div>\n",
                 u"</body></html>");
  return text;
}

const std::u16string& longTitle() {
  static const std::u16string text =
      repeatedTo(u"<html><head><title>", u"\u6B4C\u66F2\u89C6\u9891 &amp; &#x4E2D;\u3000MV\n", u"</title>");
  return text;
}

std::u16string referenceTitle(const std::u16string& page) {
  const std::size_t begin = page.find(u'>', page.find(u"<title")) + 1;
  const std::size_t end = page.find(u"</title");
  return end == std::u16string::npos ? std::u16string() : page.substr(begin, end - begin);
}

void ours(benchmark::State& state, const std::u16string& (*page)()) {
  for (auto _ : state) benchmark::DoNotOptimize(sorvik::pageTitle(page()));
  state.SetBytesProcessed(state.iterations() * static_cast<long>(page().size() * 2));
}

void reference(benchmark::State& state, const std::u16string& (*page)()) {
  for (auto _ : state) benchmark::DoNotOptimize(referenceTitle(page()));
  state.SetBytesProcessed(state.iterations() * static_cast<long>(page().size() * 2));
}

BENCHMARK_CAPTURE(ours, unclosed, unclosed)->Name("pageTitle/unclosed_1MiB");
BENCHMARK_CAPTURE(reference, unclosed, unclosed)->Name("find_end_tag/unclosed_1MiB");
BENCHMARK_CAPTURE(ours, long_title, longTitle)->Name("pageTitle/long_title_1MiB");
BENCHMARK_CAPTURE(reference, long_title, longTitle)->Name("find_end_tag/long_title_1MiB");

}  // namespace

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  sorvik::bench::RatioReporter reporter;
  benchmark::RunSpecifiedBenchmarks(&reporter);
  reporter.printCostRatio("pageTitle", "find_end_tag", "unclosed_1MiB",
                          sorvik::bench::RatioTarget::atMost(1.5));
  reporter.printCostRatio("pageTitle", "find_end_tag", "long_title_1MiB",
                          sorvik::bench::RatioTarget::atMost(6.0));
  benchmark::Shutdown();
}
