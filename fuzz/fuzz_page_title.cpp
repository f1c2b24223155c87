// Fuzzes pageTitle for the promises of its result: text without a blank at
// either end, no other white space than single blanks (by ICU's
// White_Space property), never empty.
//
// Input: the first byte picks how the rest becomes text. Even: every two bytes
// are one 16-bit character (low byte first). Odd: every byte picks a piece of
// a small alphabet of tags, references and white space, so that they meet.
#include <unicode/uchar.h>

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <optional>
#include <string>
#include <string_view>

#include "extract/page_title.h"
#include "text_from_input.h"

namespace {

constexpr std::u16string_view kPieces[] = {
    u"<title>",  u"<TITLE lang=zh>",
    u"</title>", u"</TiTlE",
    u"<title",   u"<titles>",
    u">",        u"<",
    u"/",        u"&amp;",
    u"&nbsp;",   u"&#x4E2D;",
    u"&#20013;", u"&#x1F3B5;",
    u"&#0;",     u"&#xD800;",
    u"&#",       u"&#x",
    u"&",        u";",
    u"amp",      u"1",
    u"F",        u" ",
    u"\n",       u"\u3000",
    u"\u00A0",   u"a",
    u"\u4E2D",   u"\xD83C",
};
constexpr std::size_t kMaxPiecesText = 8192;

std::u16string textFromInput(const std::uint8_t* data, std::size_t size) {
  return sorvik::fuzz::textFromInput(data, size, kPieces, kMaxPiecesText);
}

[[noreturn]] void fail(const char* what, std::u16string_view title) {
  std::fprintf(stderr, "fuzz_page_title: %s, title (%zu):", what, title.size());
  for (std::size_t i = 0; i < title.size() && i < 200; ++i) std::fprintf(stderr, " %04X", title[i]);
  std::fprintf(stderr, "\n");
  __builtin_trap();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::optional<std::u16string> title = sorvik::pageTitle(textFromInput(data, size));
  if (!title) return 0;
  if (title->empty()) fail("an empty title", *title);
  if (title->front() == u' ' || title->back() == u' ') fail("a blank at an end", *title);
  for (std::size_t i = 0; i < title->size(); ++i) {
    const char16_t unit = (*title)[i];
    if (unit != u' ' && u_isUWhiteSpace(unit)) fail("white space other than a blank", *title);
    if (unit == u' ' && i > 0 && (*title)[i - 1] == u' ') fail("two blanks in a row", *title);
  }
  return 0;
}
