// Fuzzes the naming library: its UTF-8 and UTF-16 conversions against ICU's,
// and the promises of the file name functions on any bytes.
//
// Input: the first byte says where the rest splits into a title and an
// extension for fileNameFromTitle; every other function takes the rest whole
// (and, for the UTF-16 conversion, as UTF-16LE units).
#include <unicode/uchar.h>
#include <unicode/ustring.h>

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <string>
#include <string_view>

#include "save/file_name.h"
#include "text/utf.h"

namespace {

// Prints at most 96 bytes of each side, but their full lengths, and then traps so that the fuzzer
// keeps the input. It does not return, so code after a failed check may rely on what was checked.
[[noreturn]] void fail(const char* what, std::string_view input, std::string_view output) {
  std::fprintf(stderr, "fuzz_naming: %s\n input (%zu):", what, input.size());
  // The mask undoes sign extension where char is signed: byte E4 would otherwise print as
  // FFFFFFE4.
  for (std::size_t i = 0; i < input.size() && i < 96; ++i) std::fprintf(stderr, " %02X", input[i] & 0xFF);
  std::fprintf(stderr, "\n output (%zu):", output.size());
  for (std::size_t i = 0; i < output.size() && i < 96; ++i) std::fprintf(stderr, " %02X", output[i] & 0xFF);
  std::fprintf(stderr, "\n");
  __builtin_trap();
}

// ICU's reading of `bytes`, with U+FFFD for what is ill-formed; `valid` says
// whether there was none.
std::u16string icuFromUtf8(std::string_view bytes, bool& valid) {
  // One unit per byte is always room enough: one to three bytes give one unit, four bytes give
  // two, and a bad byte gives at most one U+FFFD.
  std::u16string units(bytes.size(), u'\0');
  int32_t length = 0;
  int32_t substitutions = 0;
  UErrorCode status = U_ZERO_ERROR;
  u_strFromUTF8WithSub(reinterpret_cast<UChar*>(units.data()), static_cast<int32_t>(units.size()), &length,
                       bytes.data(), static_cast<int32_t>(bytes.size()), 0xFFFD, &substitutions, &status);
  if (U_FAILURE(status)) fail("ICU could not read the bytes", bytes, {});
  units.resize(static_cast<std::size_t>(length));
  // Only replacements count, so a U+FFFD that the input itself spells as EF BF BD still leaves it
  // valid.
  valid = substitutions == 0;
  return units;
}

std::string icuToUtf8(std::u16string_view units) {
  // Three bytes per unit suffice: a single unit needs at most three, a surrogate pair four for its
  // two units, and a lone surrogate becomes the three bytes of U+FFFD.
  std::string bytes(units.size() * 3, '\0');
  int32_t length = 0;
  UErrorCode status = U_ZERO_ERROR;
  u_strToUTF8WithSub(bytes.data(), static_cast<int32_t>(bytes.size()), &length,
                     reinterpret_cast<const UChar*>(units.data()), static_cast<int32_t>(units.size()), 0xFFFD,
                     nullptr, &status);
  if (U_FAILURE(status)) fail("ICU could not write the units", {}, {});
  bytes.resize(static_cast<std::size_t>(length));
  return bytes;
}

bool isValid(std::string_view bytes) {
  bool valid = false;
  icuFromUtf8(bytes, valid);
  return valid;
}

bool isDevice(std::string_view name) {
  // A device name counts with any extension and with blanks before the dot: "con .txt" gives "con
  // ", then "con", then "CON".
  std::string stem(name.substr(0, name.find('.')));
  while (!stem.empty() && stem.back() == ' ') stem.pop_back();
  for (char& c : stem) c = (c >= 'a' && c <= 'z') ? static_cast<char>(c - 'a' + 'A') : c;
  for (const char* device : {"CON", "PRN", "AUX", "NUL"}) {
    if (stem == device) return true;
  }
  // The last three are the superscript digits one, two and three, which Windows also takes as port
  // numbers.
  for (const char* digit : {"1", "2", "3", "4", "5", "6", "7", "8", "9", "\u00B9", "\u00B2", "\u00B3"}) {
    if (stem == std::string("COM") + digit || stem == std::string("LPT") + digit) return true;
  }
  return false;
}

// What every saved name must be, checked with ICU's character properties.
void checkSafeName(std::string_view input, const std::string& name) {
  bool valid = false;
  const std::u16string units = icuFromUtf8(name, valid);
  if (!valid) fail("the name is not well-formed UTF-8", input, name);
  // This must come before the checks below, because front() and back() need at least one unit.
  if (name.empty() || name.size() > sorvik::kMaxFileNameBytes) fail("the name's length", input, name);
  if (isDevice(name)) fail("the name is a device", input, name);
  for (char16_t unit : units) {
    if (std::u16string_view(u"/\\<>:\"|?*").find(unit) != std::u16string_view::npos ||
        u_charType(unit) == U_CONTROL_CHAR || (unit >= 0x202A && unit <= 0x202E) ||
        (unit >= 0x2066 && unit <= 0x2069)) {
      fail("the name holds a character it may not", input, name);
    }
  }
  for (char16_t end : {units.front(), units.back()}) {
    if (end == u'.' || u_isUWhiteSpace(end)) fail("a dot or blank at an end of the name", input, name);
  }
  if (units.front() == u'.') fail("a hidden name", input, name);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  // The first byte is needed below for the split, so an empty input has nothing to test.
  if (size == 0) return 0;
  const std::string_view bytes(reinterpret_cast<const char*>(data + 1), size - 1);

  bool valid = false;
  const std::u16string icuUnits = icuFromUtf8(bytes, valid);
  if (sorvik::utf8ToUtf16(bytes) != icuUnits) fail("utf8ToUtf16 differs from ICU", bytes, {});
  if (sorvik::isValidUtf8(bytes) != valid) fail("isValidUtf8 differs from ICU", bytes, {});
  const std::string wellFormed = sorvik::wellFormedUtf8(bytes);
  if (wellFormed != icuToUtf8(icuUnits))
    fail("wellFormedUtf8 differs from the round trip", bytes, wellFormed);

  std::u16string units;
  // An odd last byte is dropped. Bytes 2D 4E become the unit 4E2D; without the masks a byte from
  // 80 up could set the bits of the other one.
  for (std::size_t i = 0; i + 1 < bytes.size(); i += 2) {
    units += static_cast<char16_t>((bytes[i] & 0xFF) | (bytes[i + 1] & 0xFF) << 8);
  }
  const std::string utf8 = sorvik::utf16ToUtf8(units);
  if (utf8 != icuToUtf8(units)) fail("utf16ToUtf8 differs from ICU", bytes, utf8);

  const std::string read = sorvik::nameBytesToUtf8(bytes);
  if (!isValid(read)) fail("nameBytesToUtf8 gave ill-formed UTF-8", bytes, read);
  // Ill-formed input may be read in whatever way gives valid UTF-8, but well-formed input must
  // come back byte for byte.
  if (valid && read != bytes) fail("nameBytesToUtf8 changed well-formed UTF-8", bytes, read);

  const std::string cleaned = sorvik::cleanFileName(bytes);
  checkSafeName(bytes, cleaned);
  // A name that is already clean must stay as it is, or cleaning it again would rename it.
  if (sorvik::cleanFileName(cleaned) != cleaned) fail("cleanFileName is not idempotent", bytes, cleaned);

  // The modulus is one more than the length, so either part may be empty and an empty rest does
  // not divide by zero. With 5 bytes and a first byte of 13, 13 % 6 = 1 puts one byte in the title
  // and four in the extension.
  const std::size_t split = data[0] % (bytes.size() + 1);
  const std::string extension = "." + std::string(bytes.substr(split));
  const std::string named = sorvik::fileNameFromTitle(bytes.substr(0, split), extension);
  checkSafeName(bytes, named);
  // The extension has to survive only if wholeExtension gives it back in full behind the plain
  // stem "x"; others may be changed or dropped.
  if (sorvik::wholeExtension("x" + extension) == extension && !named.ends_with(extension)) {
    fail("fileNameFromTitle lost a plausible extension", bytes, named);
  }
  return 0;
}
