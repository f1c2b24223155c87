#include "extract/html_text.h"

#include <unicode/utf16.h>

#include <algorithm>
#include <array>

#include "text/white_space.h"

namespace sorvik {
namespace {

constexpr std::size_t kNotFound = std::u16string_view::npos;

void append(std::u16string& text, char32_t c) {
  if (U_IS_BMP(c)) {
    text.push_back(static_cast<char16_t>(c));
  } else {
    text.push_back(U16_LEAD(c));
    text.push_back(U16_TRAIL(c));
  }
}

// Collects characters, one blank for each run of white space and none at
// either end.
class CollapsedText {
 public:
  // The text never comes out longer than the markup it is read from.
  explicit CollapsedText(std::size_t markupLength) { m_text.reserve(markupLength); }
  void add(char32_t c) {
    if (m_blanks.contains(c)) {
      m_blankPending = !m_text.empty();
      return;
    }
    if (m_blankPending) m_text.push_back(u' ');
    m_blankPending = false;
    append(m_text, c);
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

// The decoded text goes here as it is.
class VerbatimText {
 public:
  explicit VerbatimText(std::size_t markupLength) { m_text.reserve(markupLength); }
  void add(char32_t c) { append(m_text, c); }
  void add(std::u16string_view verbatim) { m_text.append(verbatim); }
  std::u16string take() { return std::move(m_text); }

 private:
  std::u16string m_text;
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

// `raw` (no tags in it) into `text`, its references decoded.
template <typename Text>
void addDecoded(Text& text, std::u16string_view raw) {
  while (!raw.empty()) {
    const std::size_t amp = raw.find(u'&');
    text.add(raw.substr(0, amp));
    if (amp == kNotFound) break;
    raw.remove_prefix(amp);
    const Reference reference = readReference(raw);
    if (reference.length == 0) {
      text.add(raw[0]);
      raw.remove_prefix(1);
    } else {
      text.add(reference.character);
      raw.remove_prefix(reference.length);
    }
  }
}

}  // namespace

std::u16string decodedReferences(std::u16string_view markup) {
  VerbatimText text(markup.size());
  addDecoded(text, markup);
  return text.take();
}

std::u16string readableText(std::u16string_view markup, Tags tags) {
  CollapsedText text(markup.size());
  if (tags == Tags::AreText) {
    addDecoded(text, markup);
    return text.take();
  }
  while (!markup.empty()) {
    const std::size_t open = markup.find(u'<');
    addDecoded(text, markup.substr(0, open));
    if (open == kNotFound) break;
    const std::size_t close = markup.find(u'>', open);
    if (close == kNotFound) break;  // an unfinished tag shows nothing
    markup.remove_prefix(close + 1);
  }
  return text.take();
}

}  // namespace sorvik
