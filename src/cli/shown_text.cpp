/*
 * Walks text one UTF-8 character at a time, copying printable ones and turning malformed bytes,
 * controls and reordering marks into visible escapes. Long text is cut before it is escaped, so
 * the cut cannot split an escape.
 */
#include "cli/shown_text.h"

#include <cstdio>

#include "text/utf.h"

namespace sorvik::cli {
namespace {

bool isControl(char32_t c) { return c < 0x20 || (c >= 0x7F && c <= 0x9F); }

// The characters that reorder the text around them on screen.
bool isBidiControl(char32_t c) {
  return c == 0x061C || c == 0x200E || c == 0x200F || (c >= 0x202A && c <= 0x202E) ||
         (c >= 0x2066 && c <= 0x2069);
}

void appendEscape(std::string& out, const char* format, unsigned value) {
  char escape[12];
  std::snprintf(escape, sizeof escape, format, value);
  out += escape;
}

}  // namespace

std::string escapedControls(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  for (std::size_t at = 0; at < text.size();) {
    const Utf8Character next = readUtf8(text, at);
    if (!next.wellFormed) {
      for (std::size_t i = 0; i < next.length; ++i)
        appendEscape(out, "\\x%02x", static_cast<unsigned char>(text[at + i]));
    } else if (next.character < 0x80 && isControl(next.character)) {
      appendEscape(out, "\\x%02x", static_cast<unsigned>(next.character));
    } else if (isControl(next.character) || isBidiControl(next.character)) {
      appendEscape(out, "\\u%04x", static_cast<unsigned>(next.character));
    } else {
      out.append(text.substr(at, next.length));
    }
    at += next.length;
  }
  return out;
}

std::string shownText(std::string_view text, std::size_t limit) {
  if (text.size() <= limit) return escapedControls(text);
  std::size_t cut = 0;
  while (cut < text.size()) {
    const std::size_t length = readUtf8(text, cut).length;
    // With a limit of 4 and two three-byte characters, `cut` stays at 3, since 3 + 3 exceeds 4.
    if (cut + length > limit) break;
    cut += length;
  }
  // The limit counts source bytes: one ESC byte prints as four characters, so the output can be
  // longer.
  return escapedControls(text.substr(0, cut)) + "…（共 " + std::to_string(text.size()) + " 字节，已截断）";
}

}  // namespace sorvik::cli
