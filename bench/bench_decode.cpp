// The decoder against glibc iconv and ICU on 1 MiB pages, each side handing
// back a fresh UTF-16 string per call as a caller gets it:
// - double-byte mode against iconv GBK -> UTF-16LE and ICU ucnv_toUChars
//   (windows-936-2000), on a page of Chinese text and markup, on a page of
//   running Chinese text with little markup and on an ASCII-heavy page;
// - UTF-8 mode against ICU u_strFromUTF8 and iconv UTF-8 -> UTF-16LE, on a
//   mostly-Chinese page;
// - the streaming decoder fed the running-text page in 16 KiB chunks against
//   the whole-body decode.
// Before timing, every side's result is checked to be the same text.
#include <benchmark/benchmark.h>
#include <iconv.h>
#include <unicode/ucnv.h>
#include <unicode/ustring.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <random>
#include <span>
#include <string>
#include <vector>

#include "play_page.h"
#include "ratio_reporter.h"
#include "text/decode.h"

namespace {

using Bytes = std::vector<std::uint8_t>;
constexpr std::size_t kPageSize = 1024 * 1024;

[[noreturn]] void fail(const char* what) {
  std::fprintf(stderr, "bench_decode: %s\n", what);
  std::exit(1);
}

// ---- The pages --------------------------------------------------------------

using sorvik::bench::commonChinese;

Bytes encode(const std::u16string& text, const char* charset) {
  UErrorCode status = U_ZERO_ERROR;
  UConverter* converter = ucnv_open(charset, &status);
  std::string bytes(3 * text.size() + 1, '\0');
  const int32_t n = ucnv_fromUChars(converter, bytes.data(), static_cast<int32_t>(bytes.size()), text.data(),
                                    static_cast<int32_t>(text.size()), &status);
  ucnv_close(converter);
  if (U_FAILURE(status)) fail("encoding a page");
  return Bytes(bytes.begin(), bytes.begin() + n);
}

// A page of exactly 1 MiB in `charset`: blocks of markup, each around a run of
// Chinese text of 0 to 2 * meanRun characters, then spaces up to the size.
Bytes makePage(const char* charset, int meanRun, int markupRepeat) {
  static const std::u16string chinese = commonChinese();
  std::minstd_rand random(20091001);
  std::uniform_int_distribution<std::size_t> pick(0, chinese.size() - 1);
  std::uniform_int_distribution<int> runLength(0, 2 * meanRun);
  const std::u16string markup =
      u"<li class=\"item\"><a href=\"/play/id_1142340998430352635.html\" target=\"_blank\">";
  Bytes page;
  for (;;) {
    std::u16string block;
    for (int k = 0; k < markupRepeat; ++k) block += markup;
    for (int n = runLength(random); n > 0; --n) block += chinese[pick(random)];
    block += u"</a></li>\n";
    const Bytes encoded = encode(block, charset);
    if (page.size() + encoded.size() > kPageSize) break;
    page.insert(page.end(), encoded.begin(), encoded.end());
  }
  page.resize(kPageSize, ' ');
  return page;
}

// A page of exactly 1 MiB of running Chinese text with little markup, as in
// an article or a comment thread: runs of 1 to 12 characters between short
// ASCII pieces (a space, a number, a Latin word, a line break), and a
// paragraph tag every few dozen runs. The decoder switches between pairs and
// ASCII every few bytes here.
Bytes makeDensePage() {
  static const std::u16string chinese = commonChinese();
  static const char16_t* const asciiPieces[] = {
      u" ",         u", ",        u"\n",       u" 2009-10-01 ", u" 12:45 ", u" MV (live) ",
      u" No.1142 ", u" HD 720p ", u" Sorvik ", u" 3,755 ",      u" <br>\n", u" top 10 ",
  };
  std::minstd_rand random(20091001);
  std::uniform_int_distribution<std::size_t> pick(0, chinese.size() - 1);
  std::uniform_int_distribution<int> runLength(1, 12);
  std::uniform_int_distribution<std::size_t> pickPiece(0, std::size(asciiPieces) - 1);
  Bytes page;
  for (int paragraph = 0;; ++paragraph) {
    std::u16string block = u"<p>";
    for (int run = 0; run < 40; ++run) {
      for (int n = runLength(random); n > 0; --n) block += chinese[pick(random)];
      block += asciiPieces[pickPiece(random)];
    }
    block += u"</p>\n";
    const Bytes encoded = encode(block, "windows-936-2000");
    if (page.size() + encoded.size() > kPageSize) break;
    page.insert(page.end(), encoded.begin(), encoded.end());
  }
  page.resize(kPageSize, ' ');
  return page;
}

const Bytes& gbkMixedPage() {  // about 60 % of its bytes in pairs
  static const Bytes page = makePage("windows-936-2000", 70, 1);
  return page;
}
const Bytes& gbkDensePage() {  // about 60 % of its bytes in pairs, little markup
  static const Bytes page = makeDensePage();
  return page;
}
const Bytes& gbkAsciiPage() {  // a few per cent of its bytes in pairs
  static const Bytes page = makePage("windows-936-2000", 4, 3);
  return page;
}
const Bytes& utf8ChinesePage() {  // about 70 % of its bytes in three-byte groups
  static const Bytes page = makePage("UTF-8", 70, 1);
  return page;
}

double highByteShare(const Bytes& page) {
  std::size_t high = 0;
  for (std::uint8_t b : page) high += b >= 0x80 ? 1 : 0;
  return static_cast<double>(high) / static_cast<double>(page.size());
}

// ---- The decoders, each returning a fresh string ------------------------------

// The streaming decoder as the page fetch drives it: room for the announced
// length, then the body in the chunks that arrive.
constexpr std::size_t kChunkSize = 16 * 1024;

std::u16string oursInChunks(const Bytes& page, std::u16string_view codeType) {
  sorvik::PageDecoder decoder(codeType);
  decoder.reserve(page.size());
  const std::span<const std::uint8_t> bytes(page);
  for (std::size_t at = 0; at < bytes.size(); at += kChunkSize) {
    decoder.feed(bytes.subspan(at, std::min(kChunkSize, bytes.size() - at)));
  }
  std::optional<std::u16string> text = decoder.finish();
  if (!text) fail("PageDecoder failed");
  return std::move(*text);
}

std::u16string ours(const Bytes& page, std::u16string_view codeType) {
  std::optional<std::u16string> text = sorvik::Bytes_to_Unicode(page, codeType);
  if (!text) fail("Bytes_to_Unicode failed");
  return std::move(*text);
}

// One converter per charset pair, opened once like ICU's and our table.
std::u16string withIconv(const Bytes& page, const char* from) {
  static iconv_t gbk = iconv_open("UTF-16LE", "GBK");
  static iconv_t utf8 = iconv_open("UTF-16LE", "UTF-8");
  const iconv_t converter = std::string_view(from) == "GBK" ? gbk : utf8;
  if (converter == reinterpret_cast<iconv_t>(-1)) fail("iconv_open");
  std::u16string text(page.size(), u'\0');
  char* in = const_cast<char*>(reinterpret_cast<const char*>(page.data()));
  std::size_t inLeft = page.size();
  char* out = reinterpret_cast<char*>(text.data());
  std::size_t outLeft = text.size() * sizeof(char16_t);
  iconv(converter, nullptr, nullptr, nullptr, nullptr);
  if (iconv(converter, &in, &inLeft, &out, &outLeft) == static_cast<std::size_t>(-1)) {
    fail("iconv failed");
  }
  text.resize(text.size() - outLeft / sizeof(char16_t));
  return text;
}

std::u16string withUcnv(const Bytes& page) {
  static UConverter* converter = [] {
    UErrorCode status = U_ZERO_ERROR;
    UConverter* c = ucnv_open("windows-936-2000", &status);
    if (U_FAILURE(status)) fail("ucnv_open");
    return c;
  }();
  std::u16string text(page.size(), u'\0');
  UErrorCode status = U_ZERO_ERROR;
  const int32_t n =
      ucnv_toUChars(converter, text.data(), static_cast<int32_t>(text.size()),
                    reinterpret_cast<const char*>(page.data()), static_cast<int32_t>(page.size()), &status);
  if (U_FAILURE(status)) fail("ucnv_toUChars failed");
  text.resize(static_cast<std::size_t>(n));
  return text;
}

std::u16string withStrFromUtf8(const Bytes& page) {
  std::u16string text(page.size(), u'\0');
  UErrorCode status = U_ZERO_ERROR;
  int32_t n = 0;
  u_strFromUTF8(text.data(), static_cast<int32_t>(text.size()), &n,
                reinterpret_cast<const char*>(page.data()), static_cast<int32_t>(page.size()), &status);
  if (U_FAILURE(status)) fail("u_strFromUTF8 failed");
  text.resize(static_cast<std::size_t>(n));
  return text;
}

// ---- The benchmarks ---------------------------------------------------------------

template <typename Decode>
void run(benchmark::State& state, const Bytes& page, Decode decode) {
  for (auto _ : state) {
    std::u16string text = decode(page);
    benchmark::DoNotOptimize(text.data());
    benchmark::ClobberMemory();
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * page.size()));
}

void registerAll() {
  struct Case {
    const char* name;
    const Bytes& (*page)();
  };
  for (const Case& c : {Case{"gbk_mixed_1MiB", gbkMixedPage}, Case{"gbk_dense_1MiB", gbkDensePage},
                        Case{"gbk_ascii_1MiB", gbkAsciiPage}}) {
    const Bytes& page = c.page();
    benchmark::RegisterBenchmark(
        (std::string("Bytes_to_Unicode/") + c.name).c_str(),
        [&page](benchmark::State& s) { run(s, page, [](const Bytes& p) { return ours(p, u"GB2312"); }); });
    benchmark::RegisterBenchmark((std::string("iconv/") + c.name).c_str(), [&page](benchmark::State& s) {
      run(s, page, [](const Bytes& p) { return withIconv(p, "GBK"); });
    });
    benchmark::RegisterBenchmark((std::string("ucnv_toUChars/") + c.name).c_str(),
                                 [&page](benchmark::State& s) { run(s, page, withUcnv); });
  }
  const Bytes& dense = gbkDensePage();
  benchmark::RegisterBenchmark("PageDecoder_16KiB_chunks/gbk_dense_1MiB", [&dense](benchmark::State& s) {
    run(s, dense, [](const Bytes& p) { return oursInChunks(p, u"GB2312"); });
  });
  const Bytes& utf8 = utf8ChinesePage();
  benchmark::RegisterBenchmark("Bytes_to_Unicode/utf8_chinese_1MiB", [&utf8](benchmark::State& s) {
    run(s, utf8, [](const Bytes& p) { return ours(p, u"UTF-8"); });
  });
  benchmark::RegisterBenchmark("u_strFromUTF8/utf8_chinese_1MiB",
                               [&utf8](benchmark::State& s) { run(s, utf8, withStrFromUtf8); });
  benchmark::RegisterBenchmark("iconv/utf8_chinese_1MiB", [&utf8](benchmark::State& s) {
    run(s, utf8, [](const Bytes& p) { return withIconv(p, "UTF-8"); });
  });
}

// Every side must produce the same text, or the timings compare different work.
void checkAgreement() {
  if (ours(gbkMixedPage(), u"GB2312") != withIconv(gbkMixedPage(), "GBK") ||
      ours(gbkMixedPage(), u"GB2312") != withUcnv(gbkMixedPage()) ||
      ours(gbkDensePage(), u"GB2312") != withIconv(gbkDensePage(), "GBK") ||
      ours(gbkDensePage(), u"GB2312") != withUcnv(gbkDensePage()) ||
      ours(gbkDensePage(), u"GB2312") != oursInChunks(gbkDensePage(), u"GB2312") ||
      ours(gbkAsciiPage(), u"GB2312") != withIconv(gbkAsciiPage(), "GBK") ||
      ours(gbkAsciiPage(), u"GB2312") != withUcnv(gbkAsciiPage()) ||
      ours(utf8ChinesePage(), u"UTF-8") != withStrFromUtf8(utf8ChinesePage()) ||
      ours(utf8ChinesePage(), u"UTF-8") != withIconv(utf8ChinesePage(), "UTF-8")) {
    fail("the decoders disagree on a page");
  }
  std::printf(
      "pages: gbk_mixed %.0f %% pair bytes, gbk_dense %.0f %% pair bytes, gbk_ascii %.0f %% pair bytes, "
      "utf8_chinese %.0f %% group bytes\n",
      100 * highByteShare(gbkMixedPage()), 100 * highByteShare(gbkDensePage()),
      100 * highByteShare(gbkAsciiPage()), 100 * highByteShare(utf8ChinesePage()));
}

}  // namespace

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  checkAgreement();
  registerAll();
  sorvik::bench::RatioReporter reporter;
  benchmark::RunSpecifiedBenchmarks(&reporter);
  std::printf("\nBytes_to_Unicode against the references (their time / ours):\n");
  reporter.printRatio("Bytes_to_Unicode", "iconv", "gbk_mixed_1MiB", 4.0);
  reporter.printRatio("Bytes_to_Unicode", "ucnv_toUChars", "gbk_mixed_1MiB", 1.0);
  reporter.printRatio("Bytes_to_Unicode", "iconv", "gbk_dense_1MiB", 4.0);
  reporter.printRatio("Bytes_to_Unicode", "ucnv_toUChars", "gbk_dense_1MiB", 1.0);
  reporter.printRatio("Bytes_to_Unicode", "iconv", "gbk_ascii_1MiB", 8.0);
  reporter.printRatio("Bytes_to_Unicode", "ucnv_toUChars", "gbk_ascii_1MiB", 1.0);
  reporter.printRatio("Bytes_to_Unicode", "u_strFromUTF8", "utf8_chinese_1MiB", 1.5);
  reporter.printRatio("Bytes_to_Unicode", "iconv", "utf8_chinese_1MiB", 1.0);
  std::printf("\nThe streaming decoder in 16 KiB chunks against the whole body at once (its time / ours):\n");
  reporter.printCostRatio("PageDecoder_16KiB_chunks", "Bytes_to_Unicode", "gbk_dense_1MiB",
                          sorvik::bench::RatioTarget::atMost(1.05));
  benchmark::Shutdown();
}
