// A cheap look at an MP4 (or QuickTime) file's boxes before libavformat
// opens it: that library builds the whole index of a file inside
// avformat_open_input, one entry for every sample its tables claim, so a
// file of a few hundred bytes claiming 89 million samples would take
// gigabytes. No FFmpeg here: the boxes are read with pread.
#pragma once

#include <cstdint>
#include <filesystem>

namespace sorvik::media {

// Whether the file at `file`, `size` bytes, claims more than it can hold:
// more samples in its sample tables (stsz, stz2) and track fragments (trun)
// than the file has bytes (every sample is at least one byte of it), or a
// compressed movie box (cmov) whose stated size deflate cannot reach from
// its compressed bytes, or that is larger than any movie box read whole.
// False for a file that is not MP4, or one it cannot read: libavformat says
// what is wrong with those.
bool mp4ClaimsTooMuch(const std::filesystem::path& file, std::uint64_t size);

}  // namespace sorvik::media
