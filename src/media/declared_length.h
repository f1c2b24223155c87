// The length a media file's container says the file has, read from its
// first bytes: a file shorter than that was cut off.
#pragma once

#include <cstdint>
#include <optional>
#include <span>

namespace sorvik::media {

// For Matroska and WebM, the end of the Segment element that follows the
// EBML header (its size as written; a Segment of unknown size, as a live
// recording writes, states none). std::nullopt for any other file, or when
// `head` ends before the Segment's size.
std::optional<std::uint64_t> declaredLength(std::span<const unsigned char> head);

}  // namespace sorvik::media
