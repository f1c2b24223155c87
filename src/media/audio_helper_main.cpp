// sorvik-audio, the audio helper: every read of a downloaded media file
// (the audio check, the save of its audio, the cover frame) runs here, in a
// process of its own, as browsers parse media. Before it reads anything it
// bounds itself: its address space, its processor time and the size of what
// it writes; what goes past them ends this process only, and the program
// that started it tells why. It answers in frames on descriptor 3
// (media/audio_helper_protocol.h).
#include <malloc.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstring>
#include <exception>
#include <new>
#include <string>
#include <string_view>

#include "media/audio_file.h"
#include "media/audio_helper_protocol.h"
#include "media/song_request.h"
#include "save/block_writer.h"

namespace {

namespace helper = sorvik::media::helper;
using sorvik::media::AudioOutcome;

// Writes one frame whole; a program that is gone ends the helper.
void send(helper::Frame kind, std::string_view payload) {
  if (!sorvik::writeAll(helper::kFrameFd, helper::frame(kind, payload))) ::_exit(1);
}

void bound(int resource, rlim_t limit) {
  struct rlimit bounds {};
  if (::getrlimit(resource, &bounds) != 0) ::_exit(1);
  // Never above what this process was given.
  const rlim_t given = bounds.rlim_max;
  bounds.rlim_cur = given == RLIM_INFINITY ? limit : std::min<rlim_t>(limit, given);
  bounds.rlim_max = bounds.rlim_cur;
  // SIGXCPU at the soft bound, SIGKILL a second later.
  if (resource == RLIMIT_CPU && (given == RLIM_INFINITY || bounds.rlim_cur < given)) ++bounds.rlim_max;
  if (::setrlimit(resource, &bounds) != 0) ::_exit(1);
}

// The bounds for a read of `media`, set before it is opened.
void boundFor(const char* media) {
  struct stat status {};
  const std::uint64_t size = ::stat(media, &status) == 0 ? static_cast<std::uint64_t>(status.st_size) : 0;
  bound(RLIMIT_CPU, static_cast<rlim_t>(helper::cpuSeconds(size)));
  bound(RLIMIT_FSIZE, static_cast<rlim_t>(helper::writeBytes(size)));
}

int check(const char* media) {
  boundFor(media);
  const sorvik::media::AudioPresence found = sorvik::media::findAudio(media);
  send(helper::Frame::HasAudio, found.found ? std::string(1, '\1') : std::string(1, '\0') + found.reason);
  return 0;
}

int save(const char* video, const char* pageTitle, const char* pageAddress, const char* mediaAddress) {
  boundFor(video);
  sorvik::media::AudioRequest request =
      sorvik::media::songAudioRequest(video, pageTitle, pageAddress, mediaAddress);
  request.partNamed = [](const std::filesystem::path& part, bool made) {
    send(made ? helper::Frame::PartMade : helper::Frame::Part, part.string());
  };
  const std::atomic<bool> never{false};  // a cancel ends this process
  const auto progress = [](double share) {
    send(helper::Frame::Progress, helper::numberPayload(static_cast<std::uint32_t>(share * 10'000)));
  };
  const sorvik::media::AudioResult result = sorvik::media::saveAudio(request, never, progress);
  const std::string saved =
      result.outcome == AudioOutcome::Saved ? (request.dir / result.fileName).string() : std::string();
  send(helper::Frame::Result, helper::resultPayload(static_cast<std::uint32_t>(result.outcome),
                                                    sorvik::media::audioResultText(result), saved));
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  // Ends with the program that started it, whatever ends that one.
  ::prctl(PR_SET_PDEATHSIG, SIGKILL);
  if (::getppid() == 1) return 1;
  // A closed pipe is a write error here; a file past RLIMIT_FSIZE too (EFBIG).
  ::signal(SIGPIPE, SIG_IGN);
  ::signal(SIGXFSZ, SIG_IGN);
  bound(RLIMIT_CORE, 0);
#if !defined(__SANITIZE_ADDRESS__)
  // One malloc arena: each further one reserves 64 MiB of address space.
  ::mallopt(M_ARENA_MAX, 1);
  bound(RLIMIT_AS, static_cast<rlim_t>(helper::kAddressSpaceBytes));
#endif
  send(helper::Frame::Version, helper::numberPayload(helper::kVersion));
  if (argc < 2 || std::string_view(argv[1]) != std::to_string(helper::kVersion)) return helper::kExitRefused;
  try {
    const std::string_view command = argc > 2 ? argv[2] : "";
    if (command == "check" && argc == 4) return check(argv[3]);
    if (command == "save" && argc == 7) return save(argv[3], argv[4], argv[5], argv[6]);
    return helper::kExitRefused;
  } catch (const std::bad_alloc&) {
    return helper::kExitOutOfMemory;
  } catch (const std::exception& error) {
    send(helper::Frame::Result, helper::resultPayload(static_cast<std::uint32_t>(AudioOutcome::Unreadable),
                                                      std::string("无法读取媒体文件：") + error.what(), {}));
    return 0;
  }
}
