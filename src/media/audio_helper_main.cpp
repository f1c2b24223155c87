// sorvik-audio, the audio helper: every read of a downloaded media file
// (the audio check, the save of its audio, the cover frame) runs here, in a
// process of its own, as browsers parse media. A program keeps one helper
// for many requests (sorvik-get one for every song of a run). Before it
// reads anything it bounds itself: its address space, once, and for each
// request the processor time that request may take and the size of what it
// writes; what goes past them ends this process only, and the program that
// started it tells why and starts another for the next request. It talks
// in frames on descriptor 3 (media/audio_helper_protocol.h).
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
#include <optional>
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

// Both bounds of `resource` at `limit`, never above what this process was
// given: for the bounds of the whole process.
void bound(int resource, rlim_t limit) {
  struct rlimit bounds {};
  if (::getrlimit(resource, &bounds) != 0) ::_exit(1);
  const rlim_t given = bounds.rlim_max;
  bounds.rlim_cur = given == RLIM_INFINITY ? limit : std::min<rlim_t>(limit, given);
  bounds.rlim_max = bounds.rlim_cur;
  if (::setrlimit(resource, &bounds) != 0) ::_exit(1);
}

// The soft bound of `resource` at `limit`, below its hard bound, which
// stays: the bounds of one request, moved for the next. (A hard bound can
// only be lowered, and the kept helper answers many requests; the program's
// own time bound on each answer does not depend on the helper.)
void softBound(int resource, rlim_t limit) {
  struct rlimit bounds {};
  if (::getrlimit(resource, &bounds) != 0) ::_exit(1);
  bounds.rlim_cur = bounds.rlim_max == RLIM_INFINITY ? limit : std::min(limit, bounds.rlim_max);
  if (::setrlimit(resource, &bounds) != 0) ::_exit(1);
}

// The processor time this process has used, in whole seconds rounded up.
rlim_t usedSeconds() {
  struct rusage usage {};
  if (::getrusage(RUSAGE_SELF, &usage) != 0) ::_exit(1);
  const auto micros = [](const timeval& time) {
    return static_cast<std::uint64_t>(time.tv_sec) * 1'000'000 + static_cast<std::uint64_t>(time.tv_usec);
  };
  return static_cast<rlim_t>((micros(usage.ru_utime) + micros(usage.ru_stime) + 999'999) / 1'000'000);
}

// The bounds of a request about `media`, set before it is opened: the
// processor time it may take from now on (RLIMIT_CPU counts the whole
// process's), and the size of what it writes.
void boundFor(const std::string& media) {
  struct stat status {};
  const std::uint64_t size =
      ::stat(media.c_str(), &status) == 0 ? static_cast<std::uint64_t>(status.st_size) : 0;
  softBound(RLIMIT_CPU, usedSeconds() + static_cast<rlim_t>(helper::cpuSeconds(size)));
  softBound(RLIMIT_FSIZE, static_cast<rlim_t>(helper::writeBytes(size)));
}

void check(const std::string& media) {
  boundFor(media);
  const sorvik::media::AudioPresence found = sorvik::media::findAudio(media);
  send(helper::Frame::HasAudio, found.found ? std::string(1, '\1') : std::string(1, '\0') + found.reason);
}

void save(const std::string& video, const std::string& pageTitle, const std::string& pageAddress,
          const std::string& mediaAddress) {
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
}

// The program's next request; std::nullopt once it has closed its end. A
// frame too long for a request ends the helper.
std::optional<helper::ReadFrame> nextRequest(std::string& bytes) {
  for (;;) {
    helper::TakenFrame taken = helper::takeFrame(bytes);
    if (taken.bad) ::_exit(helper::kExitRefused);
    if (taken.frame) return std::move(taken.frame);
    char buffer[4096];
    const ssize_t got = ::read(helper::kFrameFd, buffer, sizeof buffer);
    if (got < 0 && errno == EINTR) continue;
    if (got <= 0) return std::nullopt;
    bytes.append(buffer, static_cast<std::size_t>(got));
  }
}

// Answers one request; false for one that no program sends. A helper that
// ran out of memory ends; so does one whose work failed otherwise, after its
// answer: neither is asked again.
bool answer(const helper::ReadFrame& request) {
  try {
    if (request.kind == helper::Frame::Check) {
      const auto fields = helper::takeFields(request.payload, 1);
      if (!fields) return false;
      check((*fields)[0]);
      return true;
    }
    if (request.kind == helper::Frame::Save) {
      const auto fields = helper::takeFields(request.payload, 4);
      if (!fields) return false;
      save((*fields)[0], (*fields)[1], (*fields)[2], (*fields)[3]);
      return true;
    }
    return false;
  } catch (const std::bad_alloc&) {
    ::_exit(helper::kExitOutOfMemory);
  } catch (const std::exception& error) {
    send(helper::Frame::Result, helper::resultPayload(static_cast<std::uint32_t>(AudioOutcome::Unreadable),
                                                      std::string("无法读取媒体文件：") + error.what(), {}));
    ::_exit(0);
  }
}

}  // namespace

int main(int argc, char** argv) {
  // Ends with the program that started it, whatever ends that one.
  ::prctl(PR_SET_PDEATHSIG, SIGKILL);
  if (::getppid() == 1) return 1;
  // A closed socket is a write error here; a file past RLIMIT_FSIZE too (EFBIG).
  ::signal(SIGPIPE, SIG_IGN);
  ::signal(SIGXFSZ, SIG_IGN);
  bound(RLIMIT_CORE, 0);
#if !defined(__SANITIZE_ADDRESS__)
  // One malloc arena: each further one reserves 64 MiB of address space.
  ::mallopt(M_ARENA_MAX, 1);
  bound(RLIMIT_AS, static_cast<rlim_t>(helper::kAddressSpaceBytes));
#endif
  send(helper::Frame::Version, helper::numberPayload(helper::kVersion));
  if (argc != 2 || std::string_view(argv[1]) != std::to_string(helper::kVersion)) return helper::kExitRefused;
  std::string bytes;  // read, not yet taken as a request
  while (const auto request = nextRequest(bytes)) {
    if (!answer(*request)) return helper::kExitRefused;
    // What the request freed goes back, so that the next has the room.
    ::malloc_trim(0);
  }
  return 0;
}
