// An untrusted media file opened for reading: its format found from its
// bytes (never its name), only the demuxers of common audio and video
// containers allowed, no protocol but local files, and a cancel flag looked
// at inside every read.
#pragma once

#include <atomic>
#include <cstdint>
#include <filesystem>
#include <string>

#include "media/audio_file.h"
#include "media/av_handles.h"

namespace sorvik::media {

struct MediaInput {
  InputPtr context;                            // null when the file could not be opened
  std::int64_t size = 0;                       // the file's size in bytes
  AudioOutcome failure = AudioOutcome::Saved;  // when context is null
  std::string detail;                          // likewise, in Chinese
};

// The largest picture (width × height) a decoder is let allocate.
inline constexpr std::int64_t kMaxPixels = 4096 * 4096;

MediaInput openMediaInput(const std::filesystem::path& file, const std::atomic<bool>& cancel);

// The most packets a read of a file of `size` bytes takes: a demuxer that
// makes packets out of nothing cannot loop for ever.
std::int64_t packetLimit(std::int64_t size);

// The reason for a failed read (av_read_frame) or a damaged packet.
std::string readFailureDetail(int error);

}  // namespace sorvik::media
