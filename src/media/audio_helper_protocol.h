// What passes between the programs (sorvik-get, sorvik-downloader) and the
// audio helper sorvik-audio, the program of the package that reads every
// downloaded media file in a process of its own, within bounds. The program
// starts it with its arguments as argv, never through a shell:
//
//   sorvik-audio <version>
//
// and talks with it over its descriptor 3, a Unix stream socket, in frames:
// one byte of kind, the payload's length as 4 bytes (little-endian), the
// payload. The helper's first frame is always its Version. Then it answers
// one request after another, each request a frame from the program (Check,
// Save) and each answer the frames of its work ending with one HasAudio or
// Result, until the program closes its end. Header-only; no FFmpeg, no Qt.
#pragma once

#include <cstdint>
#include <initializer_list>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace sorvik::media::helper {

// Raised whenever the arguments, the frames or their meaning change (the
// outcome numbers included): a program refuses a helper built for another.
inline constexpr std::uint32_t kVersion = 6;

// The helper's descriptor of the socket: requests in, answers out.
inline constexpr int kFrameFd = 3;

enum class Frame : std::uint8_t {
  Version = 'V',   // 4 bytes: the helper's kVersion
  Progress = 'P',  // 4 bytes: the share of the file read, in ten-thousandths
  Part = 'F',      // the path of the ".part" about to be made; empty: that name was taken after all
  PartMade = 'M',  // the path of the ".part" once made (and locked)
  // The answer to "check": 1 byte, 1 or 0; after a 0, why there is no
  // audio, as the user reads it (UTF-8).
  HasAudio = 'H',
  Result = 'R',  // 4 bytes of outcome (AudioOutcome), 4 of the text's length, the text, the saved path
  // The program's requests.
  Check = 'c',  // fields: the media file. Answered with HasAudio
  Save = 's',   // fields: the video, the page's title, the page's address, the media address. Result
};

// The largest payload a frame may have: more is not the helper's.
inline constexpr std::uint32_t kMaxPayload = 1u << 20;

// The helper's bounds. Its address space: every allocation past it fails
// (libavformat's index of a file claiming millions of samples among them).
inline constexpr std::uint64_t kAddressSpaceBytes = 512ull << 20;
// Its processor time for a request about a file of `size` bytes: a floor,
// and more for a larger file (a real song video's copy takes well under a
// second for 100 MiB). Past it the kernel ends the helper (SIGXCPU): before
// each request the helper moves its soft bound to the time it has used so
// far and this much more.
inline constexpr std::uint64_t cpuSeconds(std::uint64_t size) { return 10 + size / (8ull << 20); }
// The time a program waits for the answer to a request, whatever the helper
// does (a disk that hangs included): four times its processor time.
inline constexpr std::uint64_t wallSeconds(std::uint64_t size) { return 4 * cpuSeconds(size); }
// The largest file it writes: the audio of a file is never larger than the
// file, with room for the tags and the cover picture.
inline constexpr std::uint64_t writeBytes(std::uint64_t size) { return 2 * size + (64ull << 20); }

// The helper's exit status when an allocation failed (std::bad_alloc).
inline constexpr int kExitOutOfMemory = 3;
// Its exit status when asked with another version, wrong arguments or a
// request no program sends.
inline constexpr int kExitRefused = 2;

// What the user reads when the helper went past a bound.
inline constexpr std::string_view kBoundedDetail = "媒体文件过大或过于复杂，已停止读取";

inline void putNumber(std::string& out, std::uint32_t value) {
  for (int i = 0; i < 4; ++i) out.push_back(static_cast<char>(value >> (8 * i) & 0xFF));
}

inline std::uint32_t takeNumber(std::string_view bytes, std::size_t at) {
  std::uint32_t value = 0;
  for (int i = 3; i >= 0; --i)
    value = value << 8 | static_cast<unsigned char>(bytes[at + static_cast<std::size_t>(i)]);
  return value;
}

// One frame as it goes on the pipe.
inline std::string frame(Frame kind, std::string_view payload) {
  std::string out;
  out.push_back(static_cast<char>(kind));
  putNumber(out, static_cast<std::uint32_t>(payload.size()));
  out.append(payload);
  return out;
}

inline std::string numberPayload(std::uint32_t value) {
  std::string out;
  putNumber(out, value);
  return out;
}

inline std::string resultPayload(std::uint32_t outcome, std::string_view text, std::string_view saved) {
  std::string out = numberPayload(outcome);
  putNumber(out, static_cast<std::uint32_t>(text.size()));
  out.append(text);
  out.append(saved);
  return out;
}

// A request's payload: each field as its length (4 bytes) and its bytes.
inline std::string fieldsPayload(std::initializer_list<std::string_view> fields) {
  std::string out;
  for (const std::string_view field : fields) {
    putNumber(out, static_cast<std::uint32_t>(field.size()));
    out.append(field);
  }
  return out;
}

// The fields of a request's payload; std::nullopt when it is not `count`
// fields exactly.
inline std::optional<std::vector<std::string>> takeFields(std::string_view payload, std::size_t count) {
  std::vector<std::string> fields;
  std::size_t at = 0;
  while (at < payload.size()) {
    if (payload.size() - at < 4) return std::nullopt;
    const std::uint32_t length = takeNumber(payload, at);
    at += 4;
    if (length > payload.size() - at) return std::nullopt;
    fields.emplace_back(payload.substr(at, length));
    at += length;
  }
  if (fields.size() != count) return std::nullopt;
  return fields;
}

struct ReadFrame {
  Frame kind{};
  std::string payload;
};

// What takeFrame found at the front of the bytes read so far.
struct TakenFrame {
  std::optional<ReadFrame> frame;  // a whole frame, taken off; std::nullopt while it is not all there
  bool bad = false;                // a frame no helper writes (too long): nothing more is read
};

// Takes the first whole frame off the front of `bytes`.
inline TakenFrame takeFrame(std::string& bytes) {
  if (bytes.size() < 5) return {};
  const std::uint32_t length = takeNumber(bytes, 1);
  if (length > kMaxPayload) return {std::nullopt, true};
  if (bytes.size() < 5 + std::size_t{length}) return {};
  ReadFrame read{static_cast<Frame>(bytes[0]), bytes.substr(5, length)};
  bytes.erase(0, 5 + std::size_t{length});
  return {std::move(read), false};
}

}  // namespace sorvik::media::helper
