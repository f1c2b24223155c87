// Response decoding: the raw bytes of a response body to page source.
//
// A byte below 0x80 is one character in either mode. A byte of 0x80 or more
// starts a three-byte group in UTF-8 mode (the charset name is exactly "UTF8"
// or "UTF-8") and a two-byte pair of code page 936 in every other case. Follow
// bytes are taken whatever their values, and no marks are checked: the result
// is the page source character by character, one character per pair or group.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>

namespace sorvik {

// The first bytes of a pair or group that a chunk ended inside of: at most
// two, a pair's lead or a group's lead and first follow byte.
class PendingBytes {
 public:
  bool empty() const { return m_count == 0; }
  std::size_t size() const { return m_count; }
  std::uint8_t operator[](std::size_t k) const { return m_bytes[k]; }
  // Keeps [from, to), which holds at most two bytes.
  void keep(const std::uint8_t* from, const std::uint8_t* to);
  // Takes bytes from `in` until `length` are held or `in` reaches `end`;
  // true when the sequence is whole.
  bool complete(const std::uint8_t*& in, const std::uint8_t* end, std::size_t length);
  void clear() { m_count = 0; }

 private:
  std::array<std::uint8_t, 3> m_bytes{};
  std::uint8_t m_count = 0;
};

// Decodes a body fed in chunks exactly as Bytes_to_Unicode decodes the whole:
// a pair or group cut by the end of one chunk is kept and completed by the
// next. Bytes_to_Unicode is this decoder fed once. One decoder per body; it
// holds the text decoded so far and is spent by finish().
class PageDecoder {
 public:
  // The mode follows from the charset name as for Bytes_to_Unicode.
  explicit PageDecoder(std::u16string_view CodeType);

  // Room for the text of a body of `bodyBytes` bytes (a hint: one character
  // per byte at the most), so that feeding it does not reallocate.
  void reserve(std::size_t bodyBytes);
  // The most characters the text will hold (a body of at most that many
  // bytes). The room the text takes as it grows is then always the limit
  // halved some number of times: the last step, to the limit itself, copies
  // a text of half of it, so that even a body refused at its bound has held
  // no more than the room its text needed.
  void limit(std::size_t characters) { m_limit = characters; }
  // Decodes `chunk` after everything fed before. May throw std::bad_alloc,
  // nothing else; after a throw the decoder is spent.
  void feed(std::span<const std::uint8_t> chunk);
  // The characters decoded so far (a cut pair or group not counted).
  std::size_t decodedLength() const { return m_text.size(); }
  // The text decoded so far; valid until the next feed or finish.
  std::u16string_view text() const { return m_text; }
  // The page source, or std::nullopt when the body ends inside a pair or
  // group (the failure of Bytes_to_Unicode). Neither feed nor finish is
  // called again afterwards.
  std::optional<std::u16string> finish();

 private:
  // The room to take for a text of `characters`: the limit halved some
  // number of times, at least twice the room it has.
  std::size_t roomFor(std::size_t characters) const;

  bool m_utf8Mode;
  std::size_t m_limit = std::u16string::npos;
  PendingBytes m_pending;
  std::u16string m_text;
};

// Decodes `Bytes` under the charset name `CodeType` (compared whole, with
// case). std::nullopt when a pair or group runs past the last byte; nothing
// decoded before that point is returned. An empty body gives an empty string.
std::optional<std::u16string> Bytes_to_Unicode(std::span<const std::uint8_t> Bytes,
                                               std::u16string_view CodeType);

// The one character that the pair BY1 BY2 (BY1 >= 0x80) denotes in code page
// 936. A pair that the code page does not define as one character gives
// U+FFFD, still one character; so do arguments that are not byte values or a
// BY1 below 0x80. The first call of this or of double-byte decoding, from any
// thread, builds the code page's table from ICU (a few milliseconds).
std::u16string Unicode(std::int16_t BY1, std::int16_t BY2);

// The one character of the group BY1 BY2 BY3 (BY1 >= 0x80), built from their
// joined bit strings: digits 5-8, 11-16 and 19-24. For three bytes of 0x80 or
// more this is the value of a three-byte UTF-8 sequence; a follow byte below
// 0x80 has a shorter bit string and shifts the digits the positions pick.
std::u16string UTF8_to_Unicode(std::int16_t BY1, std::int16_t BY2, std::int16_t BY3);

}  // namespace sorvik
