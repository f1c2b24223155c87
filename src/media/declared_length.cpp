#include "media/declared_length.h"

#include <bit>

namespace sorvik::media {
namespace {

constexpr std::uint64_t kEbmlHeaderId = 0x1A45DFA3;
constexpr std::uint64_t kSegmentId = 0x18538067;

struct Vint {
  std::uint64_t value = 0;
  bool unknown = false;  // every value bit set: a size not stated
};

// An EBML variable-length integer at `at`: its length is one more than the
// zero bits before the first set bit of its first byte. `keepMarker` keeps
// that bit, as element IDs are written.
std::optional<Vint> readVint(std::span<const unsigned char> bytes, std::size_t& at, bool keepMarker) {
  if (at >= bytes.size() || bytes[at] == 0) return std::nullopt;
  const int length = std::countl_zero(static_cast<unsigned char>(bytes[at])) + 1;
  if (bytes.size() - at < static_cast<std::size_t>(length)) return std::nullopt;
  Vint vint;
  vint.value = keepMarker ? bytes[at] : bytes[at] & (0xFFu >> length);
  for (int i = 1; i < length; ++i) vint.value = vint.value << 8 | bytes[at + i];
  const std::uint64_t allOnes = (std::uint64_t{1} << (7 * length)) - 1;
  vint.unknown = !keepMarker && vint.value == allOnes;
  at += static_cast<std::size_t>(length);
  return vint;
}

}  // namespace

std::optional<std::uint64_t> declaredLength(std::span<const unsigned char> head) {
  std::size_t at = 0;
  const auto headerId = readVint(head, at, true);
  if (!headerId || headerId->value != kEbmlHeaderId) return std::nullopt;
  const auto headerSize = readVint(head, at, false);
  if (!headerSize || headerSize->unknown || headerSize->value > head.size() - at) return std::nullopt;
  at += headerSize->value;
  const auto segmentId = readVint(head, at, true);
  if (!segmentId || segmentId->value != kSegmentId) return std::nullopt;
  const auto segmentSize = readVint(head, at, false);
  if (!segmentSize || segmentSize->unknown) return std::nullopt;
  return at + segmentSize->value;
}

}  // namespace sorvik::media
