#include "extract/scan.h"

#include <algorithm>
#include <bit>
#include <cstddef>
#include <cstdint>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace sorvik {
namespace {

constexpr std::u16string_view kKey = u"worksUrl";
constexpr std::size_t kWindowLength = 250;
constexpr char16_t kSeparator = u',';
constexpr std::size_t kCutStart = 11;  // window position of the address's first character

// Candidates are found by the key's one capital letter, which is rare in a
// page: the characters at its place are narrowed to bytes (SSE2, saturating:
// only U+0055 itself becomes 0x55) and compared sixteen at a time, 32
// positions per step. Only a position whose capital letter matches is
// compared with the whole key.
constexpr std::size_t kRareOffset = 5;  // "works|U|rl"

#if defined(__SSE2__)
constexpr std::size_t kStep = 32;

// Bit k is set when the rare letter stands at units[k], k below 16.
inline unsigned rareAt16(const char16_t* units, __m128i rare) {
  const __m128i low = _mm_loadu_si128(reinterpret_cast<const __m128i*>(units));
  const __m128i high = _mm_loadu_si128(reinterpret_cast<const __m128i*>(units + 8));
  return static_cast<unsigned>(_mm_movemask_epi8(_mm_cmpeq_epi8(_mm_packus_epi16(low, high), rare)));
}
#endif

// The first index at or after `from` where the key stands whole, or npos.
std::size_t findKey(std::u16string_view text, std::size_t from) {
  if (text.size() < kKey.size()) return std::u16string_view::npos;
  const std::size_t lastStart = text.size() - kKey.size();
  const char16_t* const units = text.data();
  std::size_t p = from;
#if defined(__SSE2__)
  const __m128i rare = _mm_set1_epi8(static_cast<char>(kKey[kRareOffset]));
  // A step reads the key's length - 1 characters past its last start at the most.
  while (p + kStep <= lastStart + 1) {
    const char16_t* block = units + p + kRareOffset;
    const std::uint32_t found = rareAt16(block, rare) | rareAt16(block + 16, rare) << 16;
    for (std::uint32_t left = found; left != 0; left &= left - 1) {
      const std::size_t start = p + static_cast<std::size_t>(std::countr_zero(left));
      if (text.compare(start, kKey.size(), kKey) == 0) return start;
    }
    p += kStep;
  }
#endif
  for (; p <= lastStart; ++p) {
    if (units[p + kRareOffset] == kKey[kRareOffset] && text.compare(p, kKey.size(), kKey) == 0) return p;
  }
  return std::u16string_view::npos;
}

// The address that the window at `key`, whose first comma is `comma`, gives.
std::optional<std::u16string> cut(std::u16string_view text, std::size_t key, std::size_t comma) {
  const std::size_t c = comma - key + 1;  // the comma's window position
  // The address ends two characters before the comma (a closing quote stands
  // between). A comma at window position 9, 10 or 11 leaves no room for one;
  // the scan ends there all the same, without an address.
  if (c < kCutStart + 1) return std::nullopt;
  return std::u16string(text.substr(key + kCutStart - 1, c - (kCutStart + 1)));
}

}  // namespace

std::optional<std::u16string> scanWorksUrl(std::u16string_view text) {
  constexpr auto npos = std::u16string_view::npos;
  // The first comma at or after some index, kept between occurrences of the key
  // so that the text is searched for commas once, not once per occurrence.
  // Starting at 0, before every key's end, makes the first key search for it.
  std::size_t comma = 0;

  for (std::size_t key = findKey(text, 0); key != npos; key = findKey(text, key + 1)) {
    // The key itself holds no comma, so the window's first comma is the text's
    // first comma after the key, if it lies inside the window.
    const std::size_t afterKey = key + kKey.size();
    if (comma < afterKey) comma = text.find(kSeparator, afterKey);
    if (comma == npos) return std::nullopt;  // no later window holds one either
    if (comma - key + 1 > kWindowLength) continue;
    return cut(text, key, comma);
  }
  return std::nullopt;
}

void WorksUrlScan::update(std::u16string_view textSoFar) {
  if (m_decided) return;
  for (std::size_t key = findKey(textSoFar, m_from); key != std::u16string_view::npos;
       key = findKey(textSoFar, m_from)) {
    const std::size_t windowEnd = key + kWindowLength;
    const std::size_t comma = textSoFar.substr(0, windowEnd).find(kSeparator, key + kKey.size());
    if (comma != std::u16string_view::npos) {
      m_found = cut(textSoFar, key, comma);
      m_decided = true;
      return;
    }
    if (windowEnd > textSoFar.size()) {
      m_from = key;  // its window is not whole yet
      return;
    }
    m_from = key + 1;
  }
  // Every start up to the last eight characters has been looked at whole.
  if (textSoFar.size() >= kKey.size()) m_from = std::max(m_from, textSoFar.size() - kKey.size() + 1);
}

std::optional<std::u16string> WorksUrlScan::finish(std::u16string_view text) const {
  if (m_decided) return m_found;
  // Window positions count from the key, so the rest scans as a text of its own.
  return scanWorksUrl(text.substr(std::min(m_from, text.size())));
}

}  // namespace sorvik
