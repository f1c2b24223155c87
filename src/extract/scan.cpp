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

// Candidates are found by two of the key's characters at once, its first and
// its one capital letter, which is rare in a page: eight positions per
// compare of each (SSE2), 32 per step; only a step that finds both at the
// right distance is looked at closely. The search for a substring by its
// first character and one more is the usual vector form of it.
constexpr std::size_t kRareOffset = 5;  // "works|U|rl"

#if defined(__SSE2__)
constexpr std::size_t kStep = 32;

// Bit 2k (and 2k + 1) is set when a key may start at block + k, k below 8:
// its first and its capital letter stand where the key has them.
inline unsigned candidates8(const char16_t* block, __m128i first, __m128i rare) {
  const __m128i atFirst = _mm_loadu_si128(reinterpret_cast<const __m128i*>(block));
  const __m128i atRare = _mm_loadu_si128(reinterpret_cast<const __m128i*>(block + kRareOffset));
  const __m128i both = _mm_and_si128(_mm_cmpeq_epi16(atFirst, first), _mm_cmpeq_epi16(atRare, rare));
  return static_cast<unsigned>(_mm_movemask_epi8(both));
}
#endif

// The first index at or after `from` where the key stands whole, or npos.
std::size_t findKey(std::u16string_view text, std::size_t from) {
  if (text.size() < kKey.size()) return std::u16string_view::npos;
  const std::size_t lastStart = text.size() - kKey.size();
  const char16_t* const units = text.data();
  std::size_t p = from;
#if defined(__SSE2__)
  const __m128i first = _mm_set1_epi16(static_cast<short>(kKey[0]));
  const __m128i rare = _mm_set1_epi16(static_cast<short>(kKey[kRareOffset]));
  // A step reads the key's length - 1 characters past its last start at the most.
  while (p + kStep <= lastStart + 1) {
    const char16_t* block = units + p;
    const std::uint64_t found = static_cast<std::uint64_t>(candidates8(block, first, rare)) |
                                static_cast<std::uint64_t>(candidates8(block + 8, first, rare)) << 16 |
                                static_cast<std::uint64_t>(candidates8(block + 16, first, rare)) << 32 |
                                static_cast<std::uint64_t>(candidates8(block + 24, first, rare)) << 48;
    for (std::uint64_t left = found; left != 0; left &= left - 1) {
      const std::size_t start = p + static_cast<std::size_t>(std::countr_zero(left)) / 2;
      left &= left - 1;  // the pair of bits of one position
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
