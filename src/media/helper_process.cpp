#include "media/helper_process.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <fstream>
#include <vector>

#include "save/file_name.h"
#include "save/system_text.h"

extern char** environ;

namespace sorvik::media {
namespace {

using Clock = std::chrono::steady_clock;

// How long a helper asked to end (SIGTERM, or its socket closed) has
// before SIGKILL.
constexpr auto kGrace = std::chrono::milliseconds(200);
// How long a killed helper is waited for before it is left behind.
constexpr auto kReapWait = std::chrono::seconds(2);
// How often a wait looks for what it has no descriptor of: the helper's
// end without a pidfd (an old kernel), a cancel without an eventfd.
constexpr int kLookWithoutExitMs = 10;
constexpr int kLookWithoutCancelMs = 100;

int msUntil(Clock::time_point until) {
  const auto left = std::chrono::ceil<std::chrono::milliseconds>(until - Clock::now()).count();
  return static_cast<int>(std::clamp<long long>(left, 0, INT_MAX));
}

// The address space of the process `pid`, in bytes.
std::optional<std::uint64_t> addressSpace(pid_t pid) {
  std::ifstream statm("/proc/" + std::to_string(pid) + "/statm");
  std::uint64_t pages = 0;
  if (!(statm >> pages)) return std::nullopt;
  return pages * static_cast<std::uint64_t>(::sysconf(_SC_PAGESIZE));
}

std::string notOurs(const std::filesystem::path& program) {
  return program.string() + " 不是本程序的音频程序";
}

}  // namespace

void AnnouncedPart::announce(const std::string& path, bool made) {
  const std::filesystem::path part(path);
  if (!made) {
    m_made.reset();
    m_path = ours(part) ? part : std::filesystem::path();
    return;
  }
  struct stat info {};
  if (m_path.empty() || part != m_path || ::lstat(part.c_str(), &info) != 0 || !S_ISREG(info.st_mode)) return;
  m_made = std::make_pair(info.st_dev, info.st_ino);
}

void AnnouncedPart::remove() const {
  struct stat info {};
  if (m_path.empty() || ::lstat(m_path.c_str(), &info) != 0 || !S_ISREG(info.st_mode)) return;
  if (m_made) {
    if (std::make_pair(info.st_dev, info.st_ino) == *m_made) ::unlink(m_path.c_str());
    return;
  }
  if (info.st_size != 0) return;
  const FileDescriptor file(::open(m_path.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC));
  struct flock lock {};
  lock.l_type = F_WRLCK;
  lock.l_whence = SEEK_SET;
  if (file.get() >= 0 && ::fcntl(file.get(), F_OFD_GETLK, &lock) == 0 && lock.l_type == F_UNLCK)
    ::unlink(m_path.c_str());
}

bool AnnouncedPart::ours(const std::filesystem::path& part) const {
  const std::string name = part.filename().string();
  return m_folder && part.parent_path() == *m_folder && name.size() > kPartSuffix.size() &&
         name.ends_with(kPartSuffix);
}

HelperProcess::HelperProcess(const std::filesystem::path& program) : m_program(program) { start(); }

HelperProcess::~HelperProcess() {
  if (m_pid <= 0) return;
  m_cancel = nullptr;
  int status = 0;
  if (m_asked) {
    // A closed socket is the end of the requests: it ends by itself.
    m_socket = FileDescriptor();
    if (waitForExit(Clock::now() + kGrace, status)) return;
  }
  ::kill(m_pid, SIGKILL);
  waitForExit(Clock::now() + kReapWait, status);
}

void HelperProcess::start() {
  int sockets[2];
  if (::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, sockets) != 0) {
    m_failure = m_program.string() + "（" + systemErrorText(errno) + "）";
    return;
  }
  m_socket = FileDescriptor(sockets[0]);
  const FileDescriptor theirs(sockets[1]);
  ::fcntl(m_socket.get(), F_SETFL, O_NONBLOCK);  // this end only: the helper's blocks

  std::string path = m_program.string();
  std::string version = std::to_string(helper::kVersion);
  char* const argv[] = {path.data(), version.data(), nullptr};
  // Nothing of this process but the socket: standard streams on /dev/null,
  // every other descriptor closed, default signal actions, no blocked
  // signals, and a process group of its own, so that a Ctrl-C at the
  // terminal reaches this program, which ends the helper itself.
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
  posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
  posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
  posix_spawn_file_actions_adddup2(&actions, theirs.get(), helper::kFrameFd);
  posix_spawn_file_actions_addclosefrom_np(&actions, helper::kFrameFd + 1);
  posix_spawnattr_t attributes;
  posix_spawnattr_init(&attributes);
  sigset_t none;
  sigset_t all;
  sigemptyset(&none);
  sigfillset(&all);
  posix_spawnattr_setsigmask(&attributes, &none);
  posix_spawnattr_setsigdefault(&attributes, &all);
  posix_spawnattr_setpgroup(&attributes, 0);
  posix_spawnattr_setflags(&attributes,
                           POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF | POSIX_SPAWN_SETPGROUP);
  const int failed = ::posix_spawn(&m_pid, path.c_str(), &actions, &attributes, argv, environ);
  posix_spawnattr_destroy(&attributes);
  posix_spawn_file_actions_destroy(&actions);
  if (failed != 0) {
    m_pid = -1;
    m_failure = m_program.string() + "（" + systemErrorText(failed) + "）";
    return;
  }
  // Its end can be waited for with a time bound; without (an old kernel),
  // by looking now and then.
  // (A system call: glibc 2.36 declares pidfd_open without C linkage.)
  m_exit = FileDescriptor(static_cast<int>(::syscall(SYS_pidfd_open, m_pid, 0)));
}

HelperAnswer HelperProcess::ask(const std::string& request, std::uint64_t fileSize, const CancelFlag& cancel,
                                const AudioProgress& progress,
                                std::optional<std::filesystem::path> partFolder) {
  m_answer = HelperAnswer{};
  if (m_pid <= 0) {
    m_answer.end = HelperAnswer::End::Unusable;
    m_answer.unusable = m_failure.empty() ? notOurs(m_program) : m_failure;
    return m_answer;
  }
  // Cancelled before it began (a window closed at once): nothing is asked.
  if (cancel.isSet()) {
    m_answer.end = HelperAnswer::End::Cancelled;
    return m_answer;
  }
  m_cancel = &cancel;
  m_progress = progress;
  m_part = AnnouncedPart(std::move(partFolder));
  m_deadline = Clock::now() + std::chrono::seconds(helper::wallSeconds(fileSize));
  m_request = request;
  m_asked = true;
  m_idle = false;
  for (;;) {
    if (cancel.isSet()) stop(HelperAnswer::End::Cancelled);
    if (!m_stopped && Clock::now() >= m_deadline) stop(HelperAnswer::End::Bounded);
    if (m_stopped) return ended();
    // The request goes once its version is read: its address space is then
    // taken at rest, before any request, as the measure of its growth.
    const bool sending = m_versionSeen && !m_request.empty();
    pollfd wanted[2] = {{m_socket.get(), static_cast<short>(POLLIN | (sending ? POLLOUT : 0)), 0},
                        {cancel.fd(), POLLIN, 0}};
    const int timeout = std::min(msUntil(m_deadline), cancel.fd() < 0 ? kLookWithoutCancelMs : INT_MAX);
    if (::poll(wanted, 2, timeout) < 0 && errno != EINTR) {
      stop(HelperAnswer::End::Crashed);
      return ended();
    }
    if (wanted[0].revents & POLLOUT) sendMore();
    if (wanted[0].revents & (POLLIN | POLLHUP | POLLERR)) {
      const Read read = readSome();
      if (read == Read::Ended) return ended();
      if (read == Read::Some && !takeFrames()) return ended();
      if (m_answer.answer) {
        m_answer.end = HelperAnswer::End::Answered;
        m_idle = true;
        m_cancel = nullptr;
        return m_answer;
      }
    }
  }
}

bool HelperProcess::reusable() const {
  if (m_pid <= 0 || !m_idle) return false;
  if (!m_asked) return true;
  // Nothing more from it, not even the end of its socket.
  pollfd idle{m_socket.get(), POLLIN, 0};
  if (!m_bytes.empty() || ::poll(&idle, 1, 0) != 0) return false;
  const auto size = addressSpace(m_pid);
  return m_startSize && size && *size <= *m_startSize + kGrowthBytes;
}

HelperProcess::Read HelperProcess::readSome() {
  char buffer[16384];
  const ssize_t got = ::read(m_socket.get(), buffer, sizeof buffer);
  if (got < 0) return errno == EAGAIN || errno == EINTR ? Read::None : Read::Ended;
  if (got == 0) return Read::Ended;
  m_bytes.append(buffer, static_cast<std::size_t>(got));
  return Read::Some;
}

void HelperProcess::sendMore() {
  const ssize_t sent =
      ::send(m_socket.get(), m_request.data(), m_request.size(), MSG_NOSIGNAL | MSG_DONTWAIT);
  if (sent >= 0) {
    m_request.erase(0, static_cast<std::size_t>(sent));
  } else if (errno != EAGAIN && errno != EINTR) {
    m_request.clear();  // it is gone: its end is read next
  }
}

bool HelperProcess::takeFrames() {
  while (!m_answer.answer) {
    helper::TakenFrame taken = helper::takeFrame(m_bytes);
    if (taken.bad) {
      if (m_stopped) return false;
      if (!m_versionSeen) unusable(notOurs(m_program));
      stop(m_answer.end);
      return false;
    }
    if (!taken.frame) return true;
    if (!take(*taken.frame)) return false;
  }
  return true;
}

bool HelperProcess::take(const helper::ReadFrame& frame) {
  // A stopped helper's last words: only where its ".part" is.
  if (m_stopped) {
    if (frame.kind == helper::Frame::Part || frame.kind == helper::Frame::PartMade)
      m_part.announce(frame.payload, frame.kind == helper::Frame::PartMade);
    return true;
  }
  if (!m_versionSeen) return takeVersion(frame);
  switch (frame.kind) {
    case helper::Frame::Progress:
      if (m_progress && frame.payload.size() == 4)
        m_progress(std::min(1.0, helper::takeNumber(frame.payload, 0) / 10'000.0));
      break;
    case helper::Frame::Part:
    case helper::Frame::PartMade:
      m_part.announce(frame.payload, frame.kind == helper::Frame::PartMade);
      break;
    case helper::Frame::HasAudio:
    case helper::Frame::Result:
      m_answer.answer = frame;
      break;
    default:
      break;
  }
  return true;
}

bool HelperProcess::takeVersion(const helper::ReadFrame& frame) {
  if (frame.kind != helper::Frame::Version || frame.payload.size() != 4) {
    unusable(notOurs(m_program));
  } else if (const std::uint32_t version = helper::takeNumber(frame.payload, 0);
             version != helper::kVersion) {
    unusable(m_program.string() + " 的版本与本程序不符（音频程序 " + std::to_string(version) + "，程序 " +
             std::to_string(helper::kVersion) + "）");
  } else {
    m_versionSeen = true;
    m_startSize = addressSpace(m_pid);
    return true;
  }
  stop(HelperAnswer::End::Unusable);
  return false;
}

void HelperProcess::unusable(std::string why) {
  m_answer.end = HelperAnswer::End::Unusable;
  m_answer.unusable = std::move(why);
}

void HelperProcess::stop(HelperAnswer::End end) {
  if (m_stopped) return;
  m_stopped = true;
  m_answer.end = end;
  ::kill(m_pid, SIGTERM);
  // What it says meanwhile is read for where its ".part" is; its end closes
  // the socket.
  const auto killAt = Clock::now() + kGrace;
  for (int left = msUntil(killAt); left > 0; left = msUntil(killAt)) {
    pollfd wanted{m_socket.get(), POLLIN, 0};
    if (::poll(&wanted, 1, left) <= 0) continue;
    const Read read = readSome();
    if (read == Read::Ended) break;
    if (read == Read::Some) takeFrames();
  }
  ::kill(m_pid, SIGKILL);
}

bool HelperProcess::waitForExit(Clock::time_point until, int& status) {
  for (;;) {
    const pid_t ended = ::waitpid(m_pid, &status, WNOHANG);
    if (ended == m_pid) return true;
    if (ended < 0 && errno != EINTR) return false;
    const bool watchCancel = m_cancel && !m_stopped;
    if (Clock::now() >= until || (watchCancel && m_cancel->isSet())) return false;
    pollfd wanted[2] = {{m_exit.get(), POLLIN, 0}, {watchCancel ? m_cancel->fd() : -1, POLLIN, 0}};
    int timeout = msUntil(until);
    if (m_exit.get() < 0) timeout = std::min(timeout, kLookWithoutExitMs);
    if (watchCancel && m_cancel->fd() < 0) timeout = std::min(timeout, kLookWithoutCancelMs);
    ::poll(wanted, 2, timeout);
  }
}

bool HelperProcess::reap(int& status) {
  // One that closed its socket and goes on is stopped by the cancel or the
  // time bound; a stopped one is waited for a short while only, since the
  // kernel does not end a process stuck in the disk until the disk answers.
  while (!m_stopped) {
    if (waitForExit(m_deadline, status)) return true;
    stop(m_cancel->isSet() ? HelperAnswer::End::Cancelled : HelperAnswer::End::Bounded);
  }
  return waitForExit(Clock::now() + kReapWait, status);
}

HelperAnswer HelperProcess::ended() {
  m_idle = false;
  int status = 0;
  const bool reaped = reap(status);
  m_pid = -1;  // ended, or left behind: it ends when its disk lets it
  m_cancel = nullptr;
  // What it said before it ended: where its ".part" is.
  while (readSome() == Read::Some && takeFrames()) {
  }
  m_part.remove();
  if (m_stopped || !reaped) return m_answer;
  if (WIFEXITED(status) && WEXITSTATUS(status) == helper::kExitOutOfMemory) {
    m_answer.end = HelperAnswer::End::Bounded;
  } else if (WIFSIGNALED(status) && (WTERMSIG(status) == SIGXCPU || WTERMSIG(status) == SIGKILL)) {
    // Its processor time, or the kernel out of memory.
    m_answer.end = HelperAnswer::End::Bounded;
  } else if (!m_versionSeen) {
    unusable(notOurs(m_program));
  } else {
    m_answer.end = HelperAnswer::End::Crashed;
    m_answer.signal = WIFSIGNALED(status) ? WTERMSIG(status) : 0;
  }
  return m_answer;
}

}  // namespace sorvik::media
