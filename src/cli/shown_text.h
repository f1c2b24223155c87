// Text from a page, a server or a list file as sorvik-get prints it, so that
// none of it can steer the terminal (set its title, clear the screen, move
// the cursor, forge a line of output).
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace sorvik::cli {

// Texts longer than this many bytes are cut.
inline constexpr std::size_t kShownLimit = 512;

// `text` with every control character (C0, DEL, C1), every bidirectional
// control and every byte that is not part of well-formed UTF-8 escaped:
// "\x1b" for a byte below 0x80 or outside UTF-8, "\u009b" for a character.
// A backslash stays as it is.
std::string escapedControls(std::string_view text);

// escapedControls(text), cut after about `limit` bytes at a character's end
// and followed by "…（共 N 字节，已截断）" when it was longer.
std::string shownText(std::string_view text, std::size_t limit = kShownLimit);

}  // namespace sorvik::cli
