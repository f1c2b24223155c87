#include "media/mp4_claims.h"

#include <fcntl.h>
#include <unistd.h>

#include <array>
#include <optional>
#include <string>
#include <string_view>

namespace sorvik::media {
namespace {

// Boxes larger than this are not read into memory (libavformat reads them
// within the helper's bounds); the same for a stated inflated movie box.
constexpr std::uint64_t kMaxBoxRead = 64ull << 20;
constexpr std::uint64_t kMaxInflatedMovie = 256ull << 20;
// Deflate's largest ratio of output to input is about 1032 to 1.
constexpr std::uint64_t kMaxDeflateRatio = 1032;
// The most top-level boxes looked at.
constexpr int kMaxTopBoxes = 1 << 20;
constexpr int kMaxDepth = 16;

std::uint32_t be32(std::string_view bytes, std::size_t at) {
  std::uint32_t value = 0;
  for (std::size_t i = 0; i < 4; ++i) value = value << 8 | static_cast<unsigned char>(bytes[at + i]);
  return value;
}

std::uint64_t be64(std::string_view bytes, std::size_t at) {
  return std::uint64_t{be32(bytes, at)} << 32 | be32(bytes, at + 4);
}

struct Box {
  std::string_view type;
  std::uint64_t header = 0;  // 8, or 16 with a 64-bit size
  std::uint64_t size = 0;    // header and payload
};

// The box at the start of `bytes`, which hold `left` bytes to their end
// (more than bytes.size() at the file's top level); std::nullopt when its
// header is not all there or its size is impossible.
std::optional<Box> boxAt(std::string_view bytes, std::uint64_t left) {
  if (bytes.size() < 8) return std::nullopt;
  Box box{bytes.substr(4, 4), 8, be32(bytes, 0)};
  if (box.size == 1) {
    if (bytes.size() < 16) return std::nullopt;
    box.header = 16;
    box.size = be64(bytes, 8);
  } else if (box.size == 0) {
    box.size = left;  // to the end
  }
  if (box.size < box.header || box.size > left) return std::nullopt;
  return box;
}

bool isContainer(std::string_view type) {
  static constexpr std::array<std::string_view, 9> kContainers = {"moov", "trak", "mdia", "minf", "stbl",
                                                                  "moof", "traf", "cmov", "edts"};
  for (std::string_view container : kContainers)
    if (type == container) return true;
  return false;
}

class Claims {
 public:
  explicit Claims(std::uint64_t fileSize) : m_fileSize(fileSize) {}

  // Walks the boxes inside `bytes`, a container's payload.
  void walk(std::string_view bytes, int depth) {
    while (!m_tooMuch && depth < kMaxDepth) {
      const auto box = boxAt(bytes, bytes.size());
      if (!box) return;
      look(*box, bytes.substr(box->header, box->size - box->header), depth);
      bytes.remove_prefix(box->size);
    }
  }

  void look(const Box& box, std::string_view payload, int depth) {
    if (isContainer(box.type)) {
      walk(payload, depth + 1);
    } else if ((box.type == "stsz" || box.type == "stz2") && payload.size() >= 12) {
      addSamples(be32(payload, 8));
    } else if (box.type == "trun" && payload.size() >= 8) {
      addSamples(be32(payload, 4));
    } else if (box.type == "cmvd" && payload.size() >= 4) {
      const std::uint64_t inflated = be32(payload, 0);
      const std::uint64_t compressed = payload.size() - 4;
      if (inflated > kMaxInflatedMovie || inflated > compressed * kMaxDeflateRatio) m_tooMuch = true;
    }
  }

  bool tooMuch() const { return m_tooMuch; }

 private:
  void addSamples(std::uint64_t count) {
    m_samples += count;
    if (m_samples > m_fileSize) m_tooMuch = true;
  }

  std::uint64_t m_fileSize;
  std::uint64_t m_samples = 0;
  bool m_tooMuch = false;
};

class File {
 public:
  explicit File(const std::filesystem::path& path) : m_fd(::open(path.c_str(), O_RDONLY | O_CLOEXEC)) {}
  ~File() {
    if (m_fd >= 0) ::close(m_fd);
  }
  File(const File&) = delete;
  File& operator=(const File&) = delete;

  bool open() const { return m_fd >= 0; }

  // `length` bytes at `offset`, fewer at the file's end.
  std::string read(std::uint64_t offset, std::uint64_t length) const {
    std::string bytes(length, '\0');
    std::size_t done = 0;
    while (done < length) {
      const ssize_t got =
          ::pread(m_fd, bytes.data() + done, length - done, static_cast<off_t>(offset + done));
      if (got <= 0) break;
      done += static_cast<std::size_t>(got);
    }
    bytes.resize(done);
    return bytes;
  }

 private:
  int m_fd;
};

}  // namespace

bool mp4ClaimsTooMuch(const std::filesystem::path& path, std::uint64_t size) {
  const File file(path);
  if (!file.open()) return false;
  Claims claims(size);
  std::uint64_t at = 0;
  for (int boxes = 0; boxes < kMaxTopBoxes && at < size && !claims.tooMuch(); ++boxes) {
    const std::string header = file.read(at, 16);
    const auto box = boxAt(header, size - at);
    if (!box) break;
    if ((box->type == "moov" || box->type == "moof") && box->size <= kMaxBoxRead) {
      const std::string payload = file.read(at + box->header, box->size - box->header);
      claims.look(*box, payload, 0);
    }
    at += box->size;
  }
  return claims.tooMuch();
}

}  // namespace sorvik::media
