// An audio helper of this version that answers every save "no audio" with
// its process id in the text, and whose address space grows by the bytes
// SORVIK_GROWING_HELPER_BYTES names with every request (a mapping it never
// touches). The programs must not ask a helper that grew past their bound
// again.
#include <sys/mman.h>
#include <unistd.h>

#include <cstdlib>
#include <string>
#include <string_view>

#include "media/audio_file.h"
#include "media/audio_helper_protocol.h"

namespace {

namespace helper = sorvik::media::helper;

void send(helper::Frame kind, std::string_view payload) {
  const std::string bytes = helper::frame(kind, payload);
  if (::write(helper::kFrameFd, bytes.data(), bytes.size()) != static_cast<ssize_t>(bytes.size()))
    std::exit(2);
}

}  // namespace

int main() {
  send(helper::Frame::Version, helper::numberPayload(helper::kVersion));
  const char* grow = std::getenv("SORVIK_GROWING_HELPER_BYTES");
  const std::size_t bytes = grow ? std::strtoull(grow, nullptr, 10) : 0;
  std::string read;
  char buffer[4096];
  for (;;) {
    helper::TakenFrame taken = helper::takeFrame(read);
    if (taken.bad) return 2;
    if (!taken.frame) {
      const ssize_t got = ::read(helper::kFrameFd, buffer, sizeof buffer);
      if (got <= 0) return 0;
      read.append(buffer, static_cast<std::size_t>(got));
      continue;
    }
    if (bytes > 0 && ::mmap(nullptr, bytes, PROT_NONE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0) == MAP_FAILED)
      return 3;
    const std::string text = "文件中没有音轨（音频程序 " + std::to_string(::getpid()) + "）";
    send(helper::Frame::Result,
         helper::resultPayload(static_cast<std::uint32_t>(sorvik::media::AudioOutcome::NoAudio), text, {}));
  }
}
