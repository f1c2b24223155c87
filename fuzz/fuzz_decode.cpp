// Fuzzes Bytes_to_Unicode, and the streaming decoder fed the same body in
// chunks, against a plain decoder written from the rules; and the body again
// behind some 8 or 16 KiB of ASCII, so that it lies across the end of one of
// the blocks that the decoder takes at a time.
//
// Input: the first byte picks the charset name (modulo the table below), the
// rest are the response bytes. The reference reads one byte at a time: a byte
// below 0x80 is one character; a byte of 0x80 or more starts a pair (through
// Unicode, the code page table) or, in UTF-8 mode, a group whose character is
// built from the joined bit strings of its three bytes. A pair or group that
// runs past the last byte fails the whole decoding. Any difference from the
// reference, character by character, in either way of decoding stops the run.
#include <algorithm>
#include <bit>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "text/bits.h"
#include "text/decode.h"

namespace {

// The reference is left out of the coverage that guides the fuzzer: its
// compares would only spend time and steer inputs toward the reference itself.

struct Charset {
  std::u16string_view name;
  const char* label;  // for the failure report
  bool utf8Mode;
};

// Only the exact names "UTF8" and "UTF-8" select UTF-8 mode.
constexpr Charset kCharsets[] = {
    {u"UTF-8", "UTF-8", true},      {u"UTF8", "UTF8", true},    {u"GB2312", "GB2312", false},
    {u"Unicode", "Unicode", false}, {u"utf-8", "utf-8", false}, {u"", "(empty)", false},
};

[[noreturn]] void fail(const char* what, const Charset& charset, std::span<const std::uint8_t> bytes,
                       std::size_t at) {
  std::fprintf(stderr, "fuzz_decode: %s (charset %s, %zu bytes, at %zu)\n", what, charset.label, bytes.size(),
               at);
  for (std::size_t i = 0; i < bytes.size() && i < 64; ++i) std::fprintf(stderr, " %02X", bytes[i]);
  std::fprintf(stderr, bytes.size() > 64 ? " ...\n" : "\n");
  __builtin_trap();
}

// The bit string of every byte value, made once by Dec_to_Bin (which keeps no
// state, so once is as good as every time). Each is checked on its own: digits
// only, no leading zero, and Bin_to_Dec gives the number back.
struct BitStrings {
  std::string ofByte[256];
  BitStrings() {
    for (int number = 0; number < 256; ++number) {
      const std::string bits = sorvik::Dec_to_Bin(number);
      bool wellFormed = bits.size() == std::size_t(std::bit_width(unsigned(number))) &&
                        (bits.empty() || bits.front() == '1');
      for (char digit : bits) wellFormed = wellFormed && (digit == '0' || digit == '1');
      if (!wellFormed || sorvik::Bin_to_Dec(bits) != number) {
        std::fprintf(stderr, "fuzz_decode: bit string helpers wrong for %d\n", number);
        __builtin_trap();
      }
      ofByte[number] = bits;
    }
  }
};
const BitStrings kBits;

// The group's character: digits 5-8, 11-16 and 19-24 (counting from 1) of the
// joined bit strings, as far as they exist, read as one number by Bin_to_Dec.
[[clang::no_sanitize("coverage")]] char16_t referenceGroup(int b1, int b2, int b3) {
  char joined[24];
  std::size_t length = 0;
  for (int b : {b1, b2, b3}) {
    for (char digit : kBits.ofByte[b]) joined[length++] = digit;
  }
  char picked[16];
  std::size_t count = 0;
  for (std::size_t position = 1; position <= length; ++position) {
    const bool inRange = (position >= 5 && position <= 8) || (position >= 11 && position <= 16) ||
                         (position >= 19 && position <= 24);
    if (inRange) picked[count++] = joined[position - 1];
  }
  return static_cast<char16_t>(sorvik::Bin_to_Dec(std::string_view(picked, count)));
}

[[clang::no_sanitize("coverage")]] std::optional<std::u16string> referenceDecode(
    std::span<const std::uint8_t> bytes, const Charset& charset) {
  std::u16string text;
  std::size_t i = 0;
  while (i < bytes.size()) {
    const int b = bytes[i];
    if (b < 0x80) {
      text += static_cast<char16_t>(b);
      i += 1;
    } else if (!charset.utf8Mode) {
      if (i + 1 >= bytes.size()) return std::nullopt;
      const std::u16string pair = sorvik::Unicode(std::int16_t(b), std::int16_t(bytes[i + 1]));
      if (pair.size() != 1) fail("Unicode gave other than one character", charset, bytes, i);
      text += pair;
      i += 2;
    } else {
      if (i + 2 >= bytes.size()) return std::nullopt;
      const int b2 = bytes[i + 1];
      const int b3 = bytes[i + 2];
      text += referenceGroup(b, b2, b3);
      i += 3;
    }
  }
  return text;
}

// The body fed to the streaming decoder in chunks whose lengths the body
// itself gives: the byte at the start of each chunk, modulo 19; a length of
// 0 feeds an empty chunk and then one byte.
std::optional<std::u16string> decodeInChunks(std::span<const std::uint8_t> bytes, const Charset& charset) {
  sorvik::PageDecoder decoder(charset.name);
  std::size_t at = 0;
  while (at < bytes.size()) {
    std::size_t length = bytes[at] % 19;
    if (length == 0) {
      decoder.feed({});
      length = 1;
    }
    length = std::min(length, bytes.size() - at);
    decoder.feed(bytes.subspan(at, length));
    at += length;
  }
  return decoder.finish();
}

void compare(const std::optional<std::u16string>& decoded, const std::optional<std::u16string>& expected,
             const char* how, const Charset& charset, std::span<const std::uint8_t> bytes) {
  char what[96];
  if (decoded.has_value() != expected.has_value()) {
    std::snprintf(what, sizeof what, "%s: %s", how,
                  expected ? "decoder failed on a whole input" : "decoder missed a truncated tail");
    fail(what, charset, bytes, 0);
  }
  if (!expected) return;
  for (std::size_t k = 0; k < expected->size() || k < decoded->size(); ++k) {
    if (k >= expected->size() || k >= decoded->size()) {
      std::snprintf(what, sizeof what, "%s: decoded text has another length", how);
      fail(what, charset, bytes, k);
    }
    if ((*decoded)[k] != (*expected)[k]) {
      std::fprintf(stderr, "character %zu: decoder U+%04X, reference U+%04X\n", k, unsigned((*decoded)[k]),
                   unsigned((*expected)[k]));
      std::snprintf(what, sizeof what, "%s: decoded character differs", how);
      fail(what, charset, bytes, k);
    }
  }
}

// The body behind `fillerBytes` spaces, which are as many characters.
void compareBehindFiller(std::span<const std::uint8_t> bytes, const Charset& charset,
                         const std::optional<std::u16string>& expected, std::size_t fillerBytes) {
  std::vector<std::uint8_t> padded(fillerBytes, ' ');
  padded.insert(padded.end(), bytes.begin(), bytes.end());
  std::optional<std::u16string> shifted;
  if (expected) shifted = std::u16string(fillerBytes, u' ') + *expected;
  compare(sorvik::Bytes_to_Unicode(padded, charset.name), shifted, "behind a filler", charset, bytes);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const Charset& charset = kCharsets[size == 0 ? 0 : data[0] % std::size(kCharsets)];
  // An empty body also comes as a span without data, as from an empty buffer.
  const std::span<const std::uint8_t> bytes =
      size <= 1 ? std::span<const std::uint8_t>() : std::span(data + 1, size - 1);

  const std::optional<std::u16string> expected = referenceDecode(bytes, charset);
  compare(sorvik::Bytes_to_Unicode(bytes, charset.name), expected, "whole", charset, bytes);
  compare(decodeInChunks(bytes, charset), expected, "in chunks", charset, bytes);
  if (!bytes.empty()) {
    // A block's end falls up to 127 bytes into the body, or past it.
    const std::size_t blocks = 1 + (bytes[0] & 1);
    compareBehindFiller(bytes, charset, expected, 8192 * blocks - (bytes[0] >> 1));
  }
  return 0;
}
