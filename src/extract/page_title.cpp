#include "extract/page_title.h"

#include <algorithm>
#include <array>
#include <bit>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include "extract/html_text.h"

namespace sorvik {
namespace {

constexpr std::size_t kNotFound = std::u16string_view::npos;

char16_t asciiLower(char16_t c) { return c >= u'A' && c <= u'Z' ? static_cast<char16_t>(c + 32) : c; }

// Whether `text` holds `lowerWord` at `at`, ASCII letters in any case.
bool startsWithAnyCase(std::u16string_view text, std::size_t at, std::u16string_view lowerWord) {
  if (text.size() - at < lowerWord.size()) return false;
  for (std::size_t k = 0; k < lowerWord.size(); ++k) {
    if (asciiLower(text[at + k]) != lowerWord[k]) return false;
  }
  return true;
}

// What may follow a tag name: without it "<titles>" would count as a title.
bool endsTagName(char16_t c) {
  return c == u'>' || c == u'/' || c == u' ' || c == u'\t' || c == u'\n' || c == u'\r' || c == u'\f';
}

// The first `unit` at or after `from`, or kNotFound; sixteen characters per
// step (SSE2), where std::u16string_view::find tests one at a time.
std::size_t findUnit(std::u16string_view text, char16_t unit, std::size_t from) {
  std::size_t at = from;
#if defined(__SSE2__)
  const __m128i wanted = _mm_set1_epi16(static_cast<short>(unit));
  for (; at < text.size() && text.size() - at >= 16; at += 16) {
    const auto* block = reinterpret_cast<const __m128i*>(text.data() + at);
    const __m128i low = _mm_cmpeq_epi16(_mm_loadu_si128(block), wanted);
    const __m128i high = _mm_cmpeq_epi16(_mm_loadu_si128(block + 1), wanted);
    const auto found = static_cast<unsigned>(_mm_movemask_epi8(_mm_packs_epi16(low, high)));
    if (found != 0) return at + static_cast<std::size_t>(std::countr_zero(found));
  }
#endif
  for (; at < text.size(); ++at) {
    if (text[at] == unit) return at;
  }
  return kNotFound;
}

// The first position at or after `from` where `lowerTag` ("<title" or
// "</title") begins as a whole tag name.
std::size_t findTag(std::u16string_view text, std::size_t from, std::u16string_view lowerTag) {
  for (std::size_t at = findUnit(text, u'<', from); at != kNotFound; at = findUnit(text, u'<', at + 1)) {
    const std::size_t after = at + lowerTag.size();
    if (after < text.size() && startsWithAnyCase(text, at, lowerTag) && endsTagName(text[after])) return at;
  }
  return kNotFound;
}

}  // namespace

std::optional<std::u16string> pageTitle(std::u16string_view pageSource) {
  const std::size_t tag = findTag(pageSource, 0, u"<title");
  if (tag == kNotFound) return std::nullopt;
  const std::size_t textBegin = pageSource.find(u'>', tag);
  if (textBegin == kNotFound) return std::nullopt;
  const std::size_t textEnd = findTag(pageSource, textBegin + 1, u"</title");
  if (textEnd == kNotFound) return std::nullopt;

  std::u16string text =
      readableText(pageSource.substr(textBegin + 1, textEnd - textBegin - 1), Tags::AreText);
  if (text.empty()) return std::nullopt;
  return text;
}

}  // namespace sorvik
