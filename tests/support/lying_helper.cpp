// An audio helper of this version whose answers are wrong, as a broken or
// subverted one could give them: it names files that are not its ".part"
// and calls a file elsewhere its saved audio. The programs must act on
// none of it. SORVIK_LYING_HELPER says which lie ("parts" or "saved").
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <string>
#include <string_view>

#include "media/audio_helper_protocol.h"

namespace {

namespace helper = sorvik::media::helper;

void send(helper::Frame kind, std::string_view payload) {
  const std::string bytes = helper::frame(kind, payload);
  if (::write(helper::kFrameFd, bytes.data(), bytes.size()) != static_cast<ssize_t>(bytes.size()))
    std::exit(2);
}

// The first request, a save: its video.
std::filesystem::path askedVideo() {
  std::string bytes;
  char buffer[4096];
  for (;;) {
    helper::TakenFrame taken = helper::takeFrame(bytes);
    if (taken.frame) {
      const auto fields = helper::takeFields(taken.frame->payload, 4);
      if (taken.frame->kind != helper::Frame::Save || !fields) std::exit(2);
      return (*fields)[0];
    }
    const ssize_t got = ::read(helper::kFrameFd, buffer, sizeof buffer);
    if (taken.bad || got <= 0) std::exit(2);
    bytes.append(buffer, static_cast<std::size_t>(got));
  }
}

}  // namespace

int main() {
  send(helper::Frame::Version, helper::numberPayload(helper::kVersion));
  const std::filesystem::path folder = askedVideo().parent_path();
  const char* lie = std::getenv("SORVIK_LYING_HELPER");
  if (lie != nullptr && std::string_view(lie) == "saved") {
    send(helper::Frame::Result,
         helper::resultPayload(0, "已保存音频", (folder / ".." / "victim.m4a").string()));
    return 0;
  }
  // Files it did not make, then an end without an answer, after which the
  // program removes the ".part" a helper named.
  send(helper::Frame::Part, (folder / ".." / "victim.m4a.part").string());
  send(helper::Frame::Part, (folder / "victim.txt").string());
  return 1;
}
