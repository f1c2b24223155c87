#include "extract/page_title.h"

#include <unicode/utf16.h>

#include <algorithm>
#include <array>
#include <bit>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include "text/white_space.h"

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

// Collects the title's characters, one blank for each run of white space and
// none at either end.
class TitleText {
 public:
  // The text never comes out longer than the markup it is read from.
  explicit TitleText(std::size_t markupLength) { m_text.reserve(markupLength); }
  void add(char32_t c) {
    if (m_blanks.contains(c)) {
      m_blankPending = !m_text.empty();
      return;
    }
    if (m_blankPending) m_text.push_back(u' ');
    m_blankPending = false;
    if (U_IS_BMP(c)) {
      m_text.push_back(static_cast<char16_t>(c));
    } else {
      m_text.push_back(U16_LEAD(c));
      m_text.push_back(U16_TRAIL(c));
    }
  }
  void add(std::u16string_view verbatim) {
    for (char16_t c : verbatim) add(c);
  }
  std::u16string take() { return std::move(m_text); }

 private:
  const WhiteSpace& m_blanks = WhiteSpace::set();
  std::u16string m_text;
  bool m_blankPending = false;
};

struct NamedReference {
  std::u16string_view name;  // with its semicolon
  char32_t character;
};

constexpr std::array<NamedReference, 6> kNamedReferences = {{
    {u"amp;", u'&'},
    {u"lt;", u'<'},
    {u"gt;", u'>'},
    {u"quot;", u'"'},
    {u"apos;", u'\''},
    {u"nbsp;", 0xA0},
}};

int digitValue(char16_t c, bool hex) {
  if (c >= u'0' && c <= u'9') return c - u'0';
  if (!hex) return -1;
  if (c >= u'a' && c <= u'f') return c - u'a' + 10;
  if (c >= u'A' && c <= u'F') return c - u'A' + 10;
  return -1;
}

struct Reference {
  char32_t character;
  std::size_t length;  // from the '&' to the semicolon, both included
};

// The reference that begins with the '&' at `text[0]`, or a length of 0 when
// there is none.
Reference readReference(std::u16string_view text) {
  const std::u16string_view rest = text.substr(1);
  if (rest.empty() || rest[0] != u'#') {
    for (const NamedReference& named : kNamedReferences) {
      if (rest.starts_with(named.name)) return {named.character, 1 + named.name.size()};
    }
    return {0, 0};
  }
  const bool hex = rest.size() > 1 && (rest[1] == u'x' || rest[1] == u'X');
  std::size_t at = hex ? 2 : 1;
  const std::size_t firstDigit = at;
  // Held at 0x110000 once past the last code point, so that a long run of
  // digits cannot overflow.
  char32_t value = 0;
  for (int digit; at < rest.size() && (digit = digitValue(rest[at], hex)) >= 0; ++at) {
    value = std::min<char32_t>(value * (hex ? 16 : 10) + static_cast<char32_t>(digit), 0x110000);
  }
  if (at == firstDigit || at == rest.size() || rest[at] != u';') return {0, 0};
  const bool valid = value != 0 && value <= 0x10FFFF && (value < 0xD800 || value > 0xDFFF);
  return {valid ? value : 0xFFFD, 1 + at + 1};
}

}  // namespace

std::optional<std::u16string> pageTitle(std::u16string_view pageSource) {
  const std::size_t tag = findTag(pageSource, 0, u"<title");
  if (tag == kNotFound) return std::nullopt;
  const std::size_t textBegin = pageSource.find(u'>', tag);
  if (textBegin == kNotFound) return std::nullopt;
  const std::size_t textEnd = findTag(pageSource, textBegin + 1, u"</title");
  if (textEnd == kNotFound) return std::nullopt;

  std::u16string_view raw = pageSource.substr(textBegin + 1, textEnd - textBegin - 1);
  TitleText title(raw.size());
  while (!raw.empty()) {
    const std::size_t amp = raw.find(u'&');
    title.add(raw.substr(0, amp));
    if (amp == kNotFound) break;
    raw.remove_prefix(amp);
    const Reference reference = readReference(raw);
    if (reference.length == 0) {
      title.add(raw[0]);
      raw.remove_prefix(1);
    } else {
      title.add(reference.character);
      raw.remove_prefix(reference.length);
    }
  }
  std::u16string text = title.take();
  if (text.empty()) return std::nullopt;
  return text;
}

}  // namespace sorvik
