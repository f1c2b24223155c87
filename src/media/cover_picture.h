// The cover of a song video: one frame of its video as a JPEG.
#pragma once

#include <atomic>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <vector>

namespace sorvik::media {

struct CoverPicture {
  std::vector<std::uint8_t> jpeg;
  int width = 0;
  int height = 0;
};

// The first key frame past the first tenth of the video of `media` (the last
// key frame before the end when none comes after it), encoded as a JPEG.
// std::nullopt when the file has no video stream (a cover picture stored in
// it does not count) or the frame cannot be read.
std::optional<CoverPicture> coverPicture(const std::filesystem::path& media, const std::atomic<bool>& cancel);

}  // namespace sorvik::media
