#include "save/file_name.h"

#include <algorithm>
#include <cstdint>

#include "text/cp936_table.h"
#include "text/invisible.h"
#include "text/utf.h"
#include "text/white_space.h"

namespace sorvik {
namespace {

constexpr std::string_view kFallbackName = "download";

// Controls (Cc), the invisible format characters (Cf: marks, joiners,
// U+FEFF, the bidirectional embeddings, overrides and isolates) and every
// other bidirectional control.
bool isRemoved(char32_t c) { return isInvisibleControl(c); }

bool isReplaced(char32_t c) {
  return c == U'/' || c == U'\\' || c == U'<' || c == U'>' || c == U':' || c == U'"' || c == U'|' ||
         c == U'?' || c == U'*';
}

// Unicode's White_Space characters.
bool isBlank(char32_t c) { return isWhiteSpace(c); }

bool isDotOrBlank(char32_t c) { return c == U'.' || isBlank(c); }

// Well-formed UTF-8 without the characters that cleanFileName removes or replaces.
std::string safeCharacters(std::string_view name) {
  std::string out;
  out.reserve(name.size());
  for (std::size_t at = 0; at < name.size();) {
    const Utf8Character read = readUtf8(name, at);
    at += read.length;
    if (!isRemoved(read.character)) appendUtf8(out, isReplaced(read.character) ? U'_' : read.character);
  }
  return out;
}

// The functions below take well-formed UTF-8, as safeCharacters gives it.

bool isFollowByte(char byte) { return (static_cast<unsigned char>(byte) & 0xC0) == 0x80; }

std::string_view trimStart(std::string_view text) {
  while (!text.empty()) {
    const Utf8Character first = readUtf8(text, 0);
    if (!isDotOrBlank(first.character)) break;
    text.remove_prefix(first.length);
  }
  return text;
}

std::string_view trimEnd(std::string_view text) {
  while (!text.empty()) {
    std::size_t last = text.size() - 1;
    while (last > 0 && isFollowByte(text[last])) --last;
    if (!isDotOrBlank(readUtf8(text, last).character)) break;
    text.remove_suffix(text.size() - last);
  }
  return text;
}

// The longest beginning of `text` of at most `bytes` bytes that ends at a
// character boundary.
std::string_view cutAtCharacter(std::string_view text, std::size_t bytes) {
  if (text.size() <= bytes) return text;
  while (bytes > 0 && isFollowByte(text[bytes])) --bytes;
  return text.substr(0, bytes);
}

char asciiUpper(char c) { return c >= 'a' && c <= 'z' ? static_cast<char>(c - 32) : c; }

// Windows opens the device whatever the extension and ignores blanks before
// it, so "con .txt" is the console too.
bool isReservedDeviceName(std::string_view name) {
  std::string_view stem = name.substr(0, name.find('.'));
  while (!stem.empty() && stem.back() == ' ') stem.remove_suffix(1);
  std::string upper;
  for (char c : stem) upper.push_back(asciiUpper(c));
  if (upper == "CON" || upper == "PRN" || upper == "AUX" || upper == "NUL") return true;
  if (upper.size() < 4 || !(upper.starts_with("COM") || upper.starts_with("LPT"))) return false;
  const std::string_view number = std::string_view(upper).substr(3);
  return (number.size() == 1 && number[0] >= '1' && number[0] <= '9') || number == "\u00B9" ||
         number == "\u00B2" || number == "\u00B3";
}

// Where the extension of a name begins once a tar archive's ".tar" before
// the extension found at `extensionStart` is taken with it ("a.tar.gz"
// gives the start of ".tar.gz"): the one rule for compound extensions, of
// the numbering and of the names made from a title alike. Something must
// come before the ".tar".
bool isTarPart(std::string_view part) {
  std::string upper;
  for (char c : part) upper.push_back(asciiUpper(c));
  return upper == ".TAR";
}

std::size_t withTarPart(std::string_view name, std::size_t extensionStart) {
  if (extensionStart <= 4) return extensionStart;
  return isTarPart(name.substr(extensionStart - 4, 4)) ? extensionStart - 4 : extensionStart;
}

bool isPlausibleExtension(std::string_view extension) {
  if (extension.size() < 2 || extension.size() > kMaxExtensionBytes || extension[0] != '.') return false;
  for (std::size_t at = 1; at < extension.size();) {
    const Utf8Character read = readUtf8(extension, at);
    if (!read.wellFormed || read.character == U'.' || isBlank(read.character) || isRemoved(read.character) ||
        isReplaced(read.character)) {
      return false;
    }
    at += read.length;
  }
  return true;
}

// An extension as fileExtension finds it, or a tar archive's compound one
// (".tar.gz"), within kMaxExtensionBytes as a whole.
bool isPlausibleWholeExtension(std::string_view extension) {
  if (isPlausibleExtension(extension)) return true;
  return extension.size() <= kMaxExtensionBytes && extension.rfind('.') == 4 &&
         isTarPart(extension.substr(0, 4)) && isPlausibleExtension(extension.substr(4));
}

// `stem` + `extension` within kMaxFileNameBytes, cutting the stem.
std::string fitted(std::string_view stem, std::string_view extension) {
  if (stem.size() + extension.size() > kMaxFileNameBytes) {
    stem = trimEnd(cutAtCharacter(stem, kMaxFileNameBytes - extension.size()));
  }
  return std::string(stem).append(extension);
}

// The name from a safe, trimmed, non-empty stem and a plausible or empty
// extension.
std::string finishName(std::string_view stem, std::string_view extension) {
  std::string name = fitted(stem, extension);
  if (isReservedDeviceName(name)) {
    name = fitted("_" + name.substr(0, name.size() - extension.size()), extension);
  }
  return name;
}

}  // namespace

std::string cleanFileName(std::string_view name) {
  const std::string safe = safeCharacters(name);
  const std::string_view trimmed = trimEnd(trimStart(safe));
  if (trimmed.empty()) return std::string(kFallbackName);
  const std::string extension = wholeExtension(trimmed);
  return finishName(trimmed.substr(0, trimmed.size() - extension.size()), extension);
}

std::string fileExtension(std::string_view name) {
  const std::size_t dot = name.rfind('.');
  if (dot == std::string_view::npos || name.find_first_not_of('.') >= dot) return {};
  const std::string_view extension = name.substr(dot);
  return isPlausibleExtension(extension) ? std::string(extension) : std::string();
}

std::string wholeExtension(std::string_view name) {
  const std::string last = fileExtension(name);
  if (last.empty()) return last;
  const std::size_t start = withTarPart(name, name.size() - last.size());
  // Nothing but dots before the ".tar" would leave no name.
  if (name.find_first_not_of('.') >= start) return last;
  return std::string(name.substr(start));
}

std::string fileNameFromTitle(std::string_view title, std::string_view extension) {
  if (!isPlausibleWholeExtension(extension)) return cleanFileName(std::string(title).append(extension));
  const std::string safe = safeCharacters(title);
  const std::string_view stem = trimEnd(trimStart(safe));
  return finishName(stem.empty() ? kFallbackName : stem, extension);
}

std::string numberedFileName(std::string_view name, int n) {
  if (n == 0) return std::string(name);
  std::size_t stemEnd = name.rfind('.');
  if (stemEnd == std::string_view::npos || stemEnd == 0) {
    stemEnd = name.size();
  } else {
    stemEnd = withTarPart(name, stemEnd);
  }
  const std::string suffix = " (" + std::to_string(n) + ")" + std::string(name.substr(stemEnd));
  return fitted(name.substr(0, stemEnd), suffix);
}

std::optional<NumberedName> firstNumberedName(std::string_view name, int from,
                                              const std::function<NameTry(const std::string&)>& judge) {
  for (int n = std::max(from, 0); n <= kMaxFileNumber; ++n) {
    std::string candidate = numberedFileName(name, n);
    const NameTry verdict = judge(candidate);
    if (verdict == NameTry::Take) return NumberedName{std::move(candidate), n};
    if (verdict == NameTry::Stop) return std::nullopt;
  }
  return std::nullopt;
}

std::optional<NumberedName> firstNumberedName(std::string_view name, int from,
                                              const std::function<bool(const std::string&)>& usable) {
  return firstNumberedName(name, from, [&](const std::string& candidate) {
    return usable(candidate) ? NameTry::Take : NameTry::Pass;
  });
}

int fileNameNumber(std::string_view candidate, std::string_view name) {
  if (candidate == name) return 0;
  // "… (N)" then the extension: N is read from the last " (" on, and only a
  // name that numberedFileName gives back exactly is one of name's.
  const std::size_t open = candidate.rfind(" (");
  if (open == std::string_view::npos) return -1;
  int n = 0;
  std::size_t at = open + 2;
  for (; at < candidate.size() && candidate[at] >= '0' && candidate[at] <= '9' && n <= kMaxFileNumber; ++at)
    n = n * 10 + (candidate[at] - '0');
  if (at == open + 2 || at >= candidate.size() || candidate[at] != ')' || n == 0 || n > kMaxFileNumber)
    return -1;
  return numberedFileName(name, n) == candidate ? n : -1;
}

std::string nameBytesToUtf8(std::string_view bytes) {
  if (isValidUtf8(bytes)) return std::string(bytes);
  const Cp936PairTable& pairs = cp936PairTable();
  std::string out;
  out.reserve(bytes.size() * 3 / 2 + 3);
  for (std::size_t at = 0; at < bytes.size();) {
    const auto first = static_cast<std::uint8_t>(bytes[at]);
    if (first < 0x80) {
      out.push_back(static_cast<char>(first));
      ++at;
    } else if (first == 0x80) {
      appendUtf8(out, 0x20AC);
      ++at;
    } else if (first == 0xFF || at + 1 == bytes.size()) {
      appendUtf8(out, 0xFFFD);
      ++at;
    } else {
      const auto second = static_cast<std::uint8_t>(bytes[at + 1]);
      const char16_t character = pairs[cp936PairIndex(first, second)];
      appendUtf8(out, character);
      at += character == u'\uFFFD' && second < 0x80 ? 1 : 2;
    }
  }
  return out;
}

}  // namespace sorvik
