// Fuzzes scanWorksUrl against a naive scan written straight from the rules.
//
// Input: the first byte picks how the rest becomes text. Even: every two bytes
// are one 16-bit character (low byte first), any text at all. Odd: every byte
// picks a piece from a small alphabet of key fragments, commas, quotes and
// fillers, so that keys, windows and commas meet often enough to matter.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <optional>
#include <string>
#include <string_view>

#include "extract/scan.h"
#include "text_from_input.h"

namespace {

// The reference is left out of the coverage that guides the fuzzer: its
// compares would only spend time and steer inputs toward the reference itself.

// Pieces of a play page, and its near misses (other case, cut keys).
constexpr std::u16string_view kPieces[] = {
    u"worksUrl",
    u"worksUrl:\"",
    u",",
    u"\"",
    u":",
    u"a",
    u"w",
    u"orksUrl",
    u"works",
    u"Url",
    u"worksUr",
    u"worksurl",
    u"WorksUrl",
    u"\u4E2D",
    u"\uFFFF",
    std::u16string_view(u"\0", 1),
    u"0123456789",
    u"http://media.sorvik.com/works/",
    u"\",",
    u"--------------------------------------------------",  // 50 characters
};
// Caps the alphabet text, so that the naive scan stays fast on every input.
constexpr std::size_t kMaxPiecesText = 8192;

std::u16string textFromInput(const std::uint8_t* data, std::size_t size) {
  return sorvik::fuzz::textFromInput(data, size, kPieces, kMaxPiecesText);
}

// Positions count from 1 here, as in the rules: the character at position q
// is units[q - 1]. Plain pointers keep the naive loops fast.
[[clang::no_sanitize("coverage")]] std::optional<std::u16string> referenceScan(std::u16string_view text) {
  const char16_t key[8] = {u'w', u'o', u'r', u'k', u's', u'U', u'r', u'l'};
  const char16_t* const units = text.data();
  const std::size_t n = text.size();
  if (n == 0) return std::nullopt;
  for (std::size_t p = 1; p <= n; ++p) {
    // At most eight characters from p on; a shorter piece never matches.
    const std::size_t pieceLength = std::min<std::size_t>(8, n - p + 1);
    if (pieceLength != 8) continue;
    bool match = true;
    for (std::size_t k = 0; k < 8; ++k) match = match && units[p - 1 + k] == key[k];
    if (!match) continue;

    // The window: positions p to p + windowLength - 1 of the text.
    const std::size_t windowLength = std::min<std::size_t>(250, n - p + 1);
    std::size_t c = 0;  // window position of the first comma, 0 for none
    for (std::size_t w = 1; w <= windowLength; ++w) {
      if (units[p - 1 + w - 1] == u',') {
        c = w;
        break;
      }
    }
    if (c == 0) continue;
    // A comma at window position 9, 10 or 11 ends the scan without a hit.
    if (c <= 11) return std::nullopt;
    // Window positions 11 to c - 2: c - 12 characters.
    std::u16string address;
    for (std::size_t w = 11; w <= c - 2; ++w) address += units[p - 1 + w - 1];
    return address;
  }
  return std::nullopt;
}

void printText(const char* label, std::u16string_view text) {
  std::fprintf(stderr, "%s (%zu):", label, text.size());
  for (std::size_t i = 0; i < text.size() && i < 400; ++i) {
    const unsigned unit = text[i];
    if (unit >= 0x20 && unit < 0x7F) {
      std::fputc(int(unit), stderr);
    } else {
      std::fprintf(stderr, "\\u%04X", unit);
    }
  }
  std::fputc('\n', stderr);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::u16string text = textFromInput(data, size);
  const std::optional<std::u16string> found = sorvik::scanWorksUrl(text);
  const std::optional<std::u16string> expected = referenceScan(text);
  if (found != expected) {
    printText("text", text);
    if (found)
      printText("scan hit", *found);
    else
      std::fprintf(stderr, "scan: no hit\n");
    if (expected)
      printText("reference hit", *expected);
    else
      std::fprintf(stderr, "reference: no hit\n");
    __builtin_trap();
  }
  return 0;
}
