#include "text/decode.h"

#include <algorithm>
#include <array>
#include <bit>
#include <cstddef>
#include <cstring>
#include <utility>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include "text/bits.h"
#include "text/cp936_table.h"

namespace sorvik {
namespace {

// ---- The three-byte group, computed without bit strings -------------------
//
// Read J, the joined bit strings of a group, as one number of `length` digits
// and pad it with zeros on the right to 24 digits. The picked positions 5-8,
// 11-16 and 19-24 then lie at fixed bits of that number, as they do for a
// UTF-8 sequence. Positions past the end of J are only padding: they are the
// last digits of the sixteen picked, so dropping them is a right shift by
// their count.

constexpr int kPickedPositions[] = {5, 6, 7, 8, 11, 12, 13, 14, 15, 16, 19, 20, 21, 22, 23, 24};

// For each length of J (0 to 24 digits), how many picked positions lie past it.
constexpr std::array<int, 25> kLostDigits = [] {
  std::array<int, 25> lost{};
  for (int length = 0; length <= 24; ++length) {
    for (int position : kPickedPositions) lost[length] += position > length ? 1 : 0;
  }
  return lost;
}();

// The character of the group b1 b2 b3, b1 >= 0x80: equal to UTF8_to_Unicode.
inline char16_t groupCharacter(std::uint32_t b1, std::uint32_t b2, std::uint32_t b3) {
  if ((b2 & b3 & 0x80) != 0) {  // the common case: three eight-digit strings
    return static_cast<char16_t>((b1 & 0x0F) << 12 | (b2 & 0x3F) << 6 | (b3 & 0x3F));
  }
  const int width2 = std::bit_width(b2);
  const int width3 = std::bit_width(b3);
  const int length = 8 + width2 + width3;
  const std::uint32_t joined = ((b1 << width2 | b2) << width3 | b3) << (24 - length);
  const std::uint32_t padded = ((joined >> 16) & 0x0F) << 12 | ((joined >> 8) & 0x3F) << 6 | (joined & 0x3F);
  return static_cast<char16_t>(padded >> kLostDigits[length]);
}

// ---- The decoding loops ----------------------------------------------------
//
// Each loop writes one character per step through `out`, which has room for
// one character per input byte (no step makes more characters than it reads
// bytes). It stops at the end of the input or at a pair or group that runs
// past it, and says where it stopped reading and writing.

struct Progress {
  const std::uint8_t* in;  // the end of the input, or the first byte of a cut pair or group
  char16_t* out;           // the end of what was written
};

// Writes the 16 bytes at `in` as 16 characters.
inline void widen16(const std::uint8_t* in, char16_t* out) {
#if defined(__SSE2__)
  const __m128i zero = _mm_setzero_si128();
  const __m128i bytes = _mm_loadu_si128(reinterpret_cast<const __m128i*>(in));
  _mm_storeu_si128(reinterpret_cast<__m128i*>(out), _mm_unpacklo_epi8(bytes, zero));
  _mm_storeu_si128(reinterpret_cast<__m128i*>(out + 8), _mm_unpackhi_epi8(bytes, zero));
#else
  for (int k = 0; k < 16; ++k) out[k] = in[k];
#endif
}

// Copies the run of bytes below 0x80 at `in`, sixteen (SSE2) or eight bytes
// per test while whole blocks are plain ASCII; stops at the first block that
// holds a byte of 0x80 or more (the caller goes on byte by byte there) or near
// the end.
inline void copyAsciiRun(const std::uint8_t*& in, const std::uint8_t* end, char16_t*& out) {
#if defined(__SSE2__)
  while (end - in >= 16) {
    const __m128i bytes = _mm_loadu_si128(reinterpret_cast<const __m128i*>(in));
    if (_mm_movemask_epi8(bytes) != 0) return;  // a byte with its top bit set
    widen16(in, out);
    in += 16;
    out += 16;
  }
#else
  constexpr std::uint64_t kHighBits = 0x8080808080808080u;
  while (end - in >= 8) {
    std::uint64_t word;
    std::memcpy(&word, in, sizeof word);
    if ((word & kHighBits) != 0) return;
    for (int k = 0; k < 8; ++k) out[k] = in[k];
    in += 8;
    out += 8;
  }
#endif
}

// ---- Double-byte mode in windows of 64 bytes ---------------------------------
//
// A window starts at a character boundary. One bit per byte, set for the
// bytes of 0x80 or more, gives where each run of them starts (always at the
// first byte of a pair) and how long it is, by counts of zeros instead of a
// test per byte, which text that switches between Chinese and ASCII every few
// bytes would mispredict. A run of n such bytes is (n + 1) / 2 pairs: after a
// run of odd length the byte that follows it is the last pair's second byte.
//
// Each run is written in full steps of 8 pairs and the ASCII after it in full
// steps of 16 characters, in the order of the text: what a step writes past
// its run, the next step overwrites. A window reads at most 17 bytes past its
// end and writes at most 16 characters past the last one it decodes.

constexpr int kWindow = 64;
constexpr std::ptrdiff_t kWindowReach = kWindow + 17;  // the bytes a window may read

// Bit k is set when in[k] is 0x80 or more, for k below 64.
inline std::uint64_t highBytes(const std::uint8_t* in) {
#if defined(__SSE2__)
  std::uint64_t high = 0;
  for (int block = 0; block < 4; ++block) {
    const __m128i bytes = _mm_loadu_si128(reinterpret_cast<const __m128i*>(in + 16 * block));
    high |= static_cast<std::uint64_t>(static_cast<std::uint16_t>(_mm_movemask_epi8(bytes))) << 16 * block;
  }
  return high;
#else
  std::uint64_t high = 0;
  for (int k = 0; k < kWindow; ++k) high |= static_cast<std::uint64_t>(in[k] >> 7) << k;
  return high;
#endif
}

// Writes `length` ASCII characters (at least one step of 16).
inline void writeAscii(const std::uint8_t* in, char16_t* out, int length) {
  widen16(in, out);
  for (int k = 16; k < length; k += 16) widen16(in + k, out + k);
}

// Writes the characters of the `count` pairs at `in`: per pair a 16-bit
// load, a look-up and a store, unrolled (a loop's own count and test would
// add as many instructions again).
template <int count>
inline void decodePairs(const std::uint8_t* in, char16_t* out, const Cp936PairTable& pairs) {
#pragma GCC unroll 32
  for (int k = 0; k < count; ++k) {
    // Past the run the bytes may be ASCII, which the table also covers.
    out[k] = pairs[cp936PairIndexAt(in + 2 * k)];
  }
}

// Decodes windows from before `stop` while the bytes a window may read lie
// before `end`.
inline void decodeDoubleByteWindows(const std::uint8_t*& in, const std::uint8_t* stop,
                                    const std::uint8_t* end, char16_t*& out, const Cp936PairTable& pairs) {
  while (in < stop && end - in >= kWindowReach) {
    const std::uint64_t high = highBytes(in);
    if (high == 0) {  // plain ASCII
      for (int k = 0; k < kWindow; k += 16) widen16(in + k, out + k);
      in += kWindow;
      out += kWindow;
      continue;
    }
    if (high == ~std::uint64_t{0}) {  // 32 pairs
      decodePairs<kWindow / 2>(in, out, pairs);
      in += kWindow;
      out += kWindow / 2;
      continue;
    }
    std::uint64_t runStarts = high & ~(high << 1);
    int next = std::countr_zero(runStarts);  // the start of the next run, 64 past the last
    writeAscii(in, out, next);
    char16_t* o = out + next;
    int at = next;  // where the ASCII after the last run starts
    do {
      const int start = next;
      runStarts &= runStarts - 1;
      next = std::countr_zero(runStarts);
      // The run stops at the window's end; its last pair may end one byte past it.
      const int count = (std::countr_one(high >> start) + 1) / 2;
      decodePairs<8>(in + start, o, pairs);
      for (int k = 8; k < count; k += 8) decodePairs<8>(in + start + 2 * k, o + k, pairs);
      o += count;
      at = start + 2 * count;
      const int ascii = next - at;  // -1 when the last pair ends past the window
      writeAscii(in + at, o, ascii);
      o += std::max(ascii, 0);
    } while (runStarts != 0);
    in += std::max(at, kWindow);
    out = o;
  }
}

// The byte-by-byte loops alternate between a run of ASCII and a run of pairs
// or groups, so that inside a run every step takes the same branch. Double-
// byte mode uses its loop only for the last bytes of a chunk, after the
// windows. Both mode loops stay functions of their own: inlined into the
// streaming decoder's feed, the UTF-8 mode loop lost about a fifth of its
// speed.

// Decodes until it has read up to `stop` or past it (by less than
// kWindowReach bytes), or up to the end of the input: `end` or a pair cut by it.
[[gnu::noinline]] Progress decodeDoubleByte(const std::uint8_t* in, const std::uint8_t* stop,
                                            const std::uint8_t* end, char16_t* out) {
  const Cp936PairTable& pairs = cp936PairTable();
  decodeDoubleByteWindows(in, stop, end, out, pairs);
  if (in >= stop) return {in, out};
  while (in != end) {
    copyAsciiRun(in, end, out);
    while (in != end && *in < 0x80) *out++ = *in++;
    while (end - in >= 2 && *in >= 0x80) {
      *out++ = pairs[cp936PairIndexAt(in)];
      in += 2;
    }
    if (in != end && *in >= 0x80) break;  // the last byte starts a pair
  }
  return {in, out};
}

[[gnu::noinline]] Progress decodeUtf8Mode(const std::uint8_t* in, const std::uint8_t* end, char16_t* out) {
  while (in != end) {
    copyAsciiRun(in, end, out);
    while (in != end && *in < 0x80) *out++ = *in++;
    while (end - in >= 3 && *in >= 0x80) {
      *out++ = groupCharacter(in[0], in[1], in[2]);
      in += 3;
    }
    if (in != end && *in >= 0x80) break;  // a group starts in the last two bytes
  }
  return {in, out};
}

// The streaming decoder's blocks: the bytes a block starts with at most, and
// the characters it may write (its bytes, the most that double-byte mode
// reads past them, and what a step writes past its last character).
constexpr std::ptrdiff_t kBlockBytes = 8 * 1024;
constexpr std::size_t kStageCharacters = kBlockBytes + kWindowReach + 16;

}  // namespace

// ---- The streaming decoder ---------------------------------------------------

void PendingBytes::keep(const std::uint8_t* from, const std::uint8_t* to) {
  m_count = 0;
  while (from != to) m_bytes[m_count++] = *from++;
}

bool PendingBytes::complete(const std::uint8_t*& in, const std::uint8_t* end, std::size_t length) {
  while (m_count < length && in != end) m_bytes[m_count++] = *in++;
  return m_count == length;
}

PageDecoder::PageDecoder(std::u16string_view CodeType)
    : m_utf8Mode(CodeType == u"UTF8" || CodeType == u"UTF-8") {}

void PageDecoder::reserve(std::size_t bodyBytes) { m_text.reserve(bodyBytes); }

// At least twice the room there is: the string would take that anyway.
std::size_t PageDecoder::roomFor(std::size_t characters) const {
  const std::size_t wanted = std::max(characters, 2 * m_text.capacity());
  if (wanted >= m_limit) return std::max(characters, m_limit);
  std::size_t room = m_limit;
  while (room / 2 >= wanted) room /= 2;
  return room;
}

void PageDecoder::feed(std::span<const std::uint8_t> chunk) {
  const std::uint8_t* in = chunk.data();
  const std::uint8_t* const end = in + chunk.size();
  if (in == end) return;

  // Completing a cut pair or group takes at least one byte of the chunk, so
  // the chunk's size bounds the characters it adds.
  const std::size_t needed = m_text.size() + chunk.size();
  if (needed > m_text.capacity()) m_text.reserve(roomFor(needed));

  if (!m_pending.empty()) {
    if (!m_pending.complete(in, end, m_utf8Mode ? 3 : 2)) return;
    m_text.push_back(m_utf8Mode ? groupCharacter(m_pending[0], m_pending[1], m_pending[2])
                                : cp936PairTable()[cp936PairIndex(m_pending[0], m_pending[1])]);
    m_pending.clear();
  }

  // Decoded a block at a time into a buffer that stays in the first-level
  // cache, then appended: a text resized first for the chunk's worst case
  // would have every character written twice, zeros first, over far more
  // memory than the cache holds.
  std::array<char16_t, kStageCharacters> stage;
  while (in != end) {
    const std::uint8_t* const stop = end - in > kBlockBytes ? in + kBlockBytes : end;
    const Progress progress =
        m_utf8Mode ? decodeUtf8Mode(in, stop, stage.data()) : decodeDoubleByte(in, stop, end, stage.data());
    m_text.append(stage.data(), static_cast<std::size_t>(progress.out - stage.data()));
    in = progress.in;
    if (stop == end) break;  // `in` is the end or a cut pair or group
  }
  m_pending.keep(in, end);
}

std::optional<std::u16string> PageDecoder::finish() {
  if (!m_pending.empty()) return std::nullopt;
  return std::move(m_text);
}

std::optional<std::u16string> Bytes_to_Unicode(std::span<const std::uint8_t> Bytes,
                                               std::u16string_view CodeType) {
  PageDecoder decoder(CodeType);
  decoder.reserve(Bytes.size());
  decoder.feed(Bytes);
  return decoder.finish();
}

std::u16string Unicode(std::int16_t BY1, std::int16_t BY2) {
  if (BY1 < 0x80 || BY1 > 0xFF || BY2 < 0 || BY2 > 0xFF) return u"\uFFFD";  // not a pair
  return std::u16string(
      1, cp936PairTable()[cp936PairIndex(static_cast<std::uint8_t>(BY1), static_cast<std::uint8_t>(BY2))]);
}

std::u16string UTF8_to_Unicode(std::int16_t BY1, std::int16_t BY2, std::int16_t BY3) {
  const std::string s1 = Dec_to_Bin(BY1);
  const std::string s2 = Dec_to_Bin(BY2);
  const std::string s3 = Dec_to_Bin(BY3);
  const std::string joined = s1 + s2 + s3;
  // Positions count from 1; a range is cut at the end of `joined`.
  const auto range = [&joined](std::size_t from, std::size_t to) {
    return from > joined.size() ? std::string() : joined.substr(from - 1, to - from + 1);
  };
  const std::string picked = range(5, 8) + range(11, 16) + range(19, 24);
  return std::u16string(1, static_cast<char16_t>(Bin_to_Dec(picked)));
}

}  // namespace sorvik
