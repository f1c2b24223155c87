#include "media/audio_helper.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <optional>
#include <system_error>
#include <utility>
#include <vector>

#include "media/audio_helper_protocol.h"
#include "save/file_name.h"
#include "save/part_file.h"
#include "save/system_text.h"

extern char** environ;

namespace sorvik::media {
namespace {

using Clock = std::chrono::steady_clock;

constexpr const char* kHelperName = "sorvik-audio";
// How often a waiting run looks at its cancel flag.
constexpr int kLookEveryMs = 100;
// How long a helper asked to end (SIGTERM) has before SIGKILL.
constexpr auto kGrace = std::chrono::milliseconds(200);
// How long a killed helper is waited for before it is left behind.
constexpr auto kReapWait = std::chrono::seconds(2);
// How often its end is looked for where there is no pidfd to wait on.
constexpr int kPollWithoutExitMs = 10;

// The helper's places, from the program's own path only: the package's
// private folder relative to the installed program, then beside the
// program (the build tree).
std::array<std::filesystem::path, 2> helperPlaces(const std::filesystem::path& program) {
  const std::filesystem::path folder = program.parent_path();
  return {(folder / SORVIK_AUDIO_HELPER_DIR / kHelperName).lexically_normal(), folder / kHelperName};
}

// How one run of the helper ended.
struct Run {
  enum class End { Answered, Unusable, Bounded, Crashed, Cancelled };
  End end = End::Crashed;
  std::string unusable;  // for Unusable: why, after "无法启动音频程序："
  int signal = 0;        // for Crashed: the signal, 0 for an exit without an answer
  std::optional<helper::ReadFrame> answer;
};

// The ".part" a helper says it makes, which the program removes when the
// helper could not: taken only as a ".part" in the folder of the run. The
// helper names it before it makes it and again once made, and from then on
// it is known by its inode; one named but not yet said to be made (the
// helper ended in between) is removed only as the empty file that nobody
// holds a lock on, which is all the helper can have left there.
class AnnouncedPart {
 public:
  explicit AnnouncedPart(std::optional<std::filesystem::path> folder) : m_folder(std::move(folder)) {}

  // `path` as the helper sent it: about to be made, or `made`; an empty
  // one, about to be made: the name was taken after all.
  void announce(const std::string& path, bool made) {
    const std::filesystem::path part(path);
    if (!made) {
      m_made.reset();
      m_path = ours(part) ? part : std::filesystem::path();
      return;
    }
    struct stat info {};
    if (m_path.empty() || part != m_path || ::lstat(part.c_str(), &info) != 0 || !S_ISREG(info.st_mode))
      return;
    m_made = std::make_pair(info.st_dev, info.st_ino);
  }

  void remove() const {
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

 private:
  bool ours(const std::filesystem::path& part) const {
    const std::string name = part.filename().string();
    return m_folder && part.parent_path() == *m_folder && name.size() > kPartSuffix.size() &&
           name.ends_with(kPartSuffix);
  }

  std::optional<std::filesystem::path> m_folder;
  std::filesystem::path m_path;
  std::optional<std::pair<dev_t, ino_t>> m_made;
};

class HelperRun {
 public:
  // `partFolder`: where the helper may make a ".part" that this run removes
  // when the helper cannot (as the helper names it: "" for the working
  // folder); std::nullopt: none.
  HelperRun(const std::filesystem::path& program, const std::vector<std::string>& args,
            std::uint64_t fileSize, const std::atomic<bool>& cancel, AudioProgress progress,
            std::optional<std::filesystem::path> partFolder = std::nullopt)
      : m_program(program),
        m_part(std::move(partFolder)),
        m_cancel(cancel),
        m_progress(std::move(progress)),
        m_deadline(Clock::now() + std::chrono::seconds(helper::wallSeconds(fileSize))) {
    start(args);
  }

  Run finish() {
    if (m_pid <= 0) return m_run;
    readAll();
    int status = 0;
    const bool reaped = reap(status);
    m_pid = -1;
    drain();  // what it said before it ended: where its ".part" is
    if (m_stopped || !reaped) {
      m_part.remove();
      return m_run;
    }
    if (WIFEXITED(status) && WEXITSTATUS(status) == 0 && m_run.answer) {
      m_run.end = Run::End::Answered;
      return m_run;
    }
    m_part.remove();
    if (WIFEXITED(status) && WEXITSTATUS(status) == helper::kExitOutOfMemory) {
      m_run.end = Run::End::Bounded;
    } else if (WIFSIGNALED(status) && (WTERMSIG(status) == SIGXCPU || WTERMSIG(status) == SIGKILL)) {
      // Its processor time, or the kernel out of memory.
      m_run.end = Run::End::Bounded;
    } else if (!m_versionSeen) {
      m_run.end = Run::End::Unusable;
      m_run.unusable = m_program.string() + " 不是本程序的音频程序";
    } else {
      m_run.end = Run::End::Crashed;
      m_run.signal = WIFSIGNALED(status) ? WTERMSIG(status) : 0;
    }
    return m_run;
  }

 private:
  void start(const std::vector<std::string>& args) {
    // Cancelled before it began (a window closed at once): nothing is started.
    if (m_cancel) {
      m_run.end = Run::End::Cancelled;
      return;
    }
    int pipeFds[2];
    if (::pipe2(pipeFds, O_CLOEXEC) != 0) {
      unusable(m_program.string() + "（" + systemErrorText(errno) + "）");
      return;
    }
    m_read = FileDescriptor(pipeFds[0]);
    const FileDescriptor write(pipeFds[1]);

    std::vector<std::string> argv{m_program.string()};
    argv.insert(argv.end(), args.begin(), args.end());
    std::vector<char*> pointers;
    for (std::string& arg : argv) pointers.push_back(arg.data());
    pointers.push_back(nullptr);

    // Nothing of this process but the pipe: standard streams on /dev/null,
    // every other descriptor closed, default signal actions, no blocked
    // signals, and a process group of its own, so that a Ctrl-C at the
    // terminal reaches this program, which ends the helper itself.
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
    posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
    posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
    posix_spawn_file_actions_adddup2(&actions, write.get(), helper::kFrameFd);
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
    const int failed =
        ::posix_spawn(&m_pid, m_program.c_str(), &actions, &attributes, pointers.data(), environ);
    posix_spawnattr_destroy(&attributes);
    posix_spawn_file_actions_destroy(&actions);
    if (failed != 0) {
      m_pid = -1;
      unusable(m_program.string() + "（" + systemErrorText(failed) + "）");
      return;
    }
    // Its end can be waited for with a time bound; without (an old kernel),
    // by looking now and then.
    // (A system call: glibc 2.36 declares pidfd_open without C linkage.)
    m_exit = FileDescriptor(static_cast<int>(::syscall(SYS_pidfd_open, m_pid, 0)));
  }

  void unusable(std::string why) {
    m_run.end = Run::End::Unusable;
    m_run.unusable = std::move(why);
  }

  enum class Read { Some, None, Ended };
  // Reads what the helper wrote within `timeoutMs`.
  Read readMore(int timeoutMs) {
    struct pollfd wanted {
      m_read.get(), POLLIN, 0
    };
    const int ready = ::poll(&wanted, 1, timeoutMs);
    if (ready < 0) return errno == EINTR ? Read::None : Read::Ended;
    if (ready == 0) return Read::None;
    char buffer[4096];
    const ssize_t got = ::read(m_read.get(), buffer, sizeof buffer);
    if (got < 0) return errno == EINTR ? Read::None : Read::Ended;
    if (got == 0) return Read::Ended;
    m_bytes.append(buffer, static_cast<std::size_t>(got));
    return Read::Some;
  }

  // Takes the whole frames read so far; false when the run is to be
  // stopped (or was): a frame no helper writes, a version not this one.
  bool takeFrames() {
    for (;;) {
      helper::TakenFrame taken = helper::takeFrame(m_bytes);
      if (taken.bad) {
        if (m_stopped) return false;
        if (!m_versionSeen) unusable(m_program.string() + " 不是本程序的音频程序");
        stop(m_run.end);
        return false;
      }
      if (!taken.frame) return true;
      if (!take(*taken.frame)) return false;
    }
  }

  // Reads frames until the helper closes the pipe, or stops it: a cancel,
  // the time bound, a version that is not this program's, a frame no helper
  // writes.
  void readAll() {
    for (;;) {
      if (m_cancel) return stop(Run::End::Cancelled);
      if (Clock::now() > m_deadline) return stop(Run::End::Bounded);
      const Read read = readMore(kLookEveryMs);
      if (read == Read::Ended) return;
      if (read == Read::Some && !takeFrames()) return;
    }
  }

  // What is left in the pipe, without waiting.
  void drain() {
    while (readMore(0) == Read::Some && takeFrames()) {
    }
  }

  // False when the run is to be stopped.
  bool take(const helper::ReadFrame& frame) {
    // A stopped helper's last words: only where its ".part" is.
    if (m_stopped) {
      if (frame.kind == helper::Frame::Part || frame.kind == helper::Frame::PartMade)
        m_part.announce(frame.payload, frame.kind == helper::Frame::PartMade);
      return true;
    }
    if (!m_versionSeen) {
      if (frame.kind != helper::Frame::Version || frame.payload.size() != 4) {
        unusable(m_program.string() + " 不是本程序的音频程序");
      } else if (const std::uint32_t version = helper::takeNumber(frame.payload, 0);
                 version != helper::kVersion) {
        unusable(m_program.string() + " 的版本与本程序不符（音频程序 " + std::to_string(version) + "，程序 " +
                 std::to_string(helper::kVersion) + "）");
      } else {
        m_versionSeen = true;
        return true;
      }
      stop(Run::End::Unusable);
      return false;
    }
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
        m_run.answer = frame;
        break;
      default:
        break;
    }
    return true;
  }

  // Ends the helper at once: SIGTERM, then SIGKILL when it is still there
  // after a short grace; `end` is how the run ended. What it says meanwhile
  // is read for where its ".part" is.
  void stop(Run::End end) {
    if (m_stopped) return;
    m_stopped = true;
    m_run.end = end;
    ::kill(m_pid, SIGTERM);
    const auto killAt = Clock::now() + kGrace;
    for (;;) {
      const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(killAt - Clock::now()).count();
      if (left <= 0) break;
      const Read read = readMore(static_cast<int>(left));
      if (read == Read::Ended) break;  // its end closes the pipe
      if (read == Read::Some) takeFrames();
    }
    ::kill(m_pid, SIGKILL);
  }

  // Waits for the helper's end: one that closed its pipe and goes on is
  // stopped by a cancel or the time bound, and a stopped one is waited for
  // a short while only, since the kernel does not end a process stuck in
  // the disk until the disk answers. Whether it ended (`status` then says how).
  bool reap(int& status) {
    auto giveUpAt = Clock::now() + kReapWait;
    for (;;) {
      const pid_t ended = ::waitpid(m_pid, &status, WNOHANG);
      if (ended == m_pid) return true;
      if (ended < 0 && errno != EINTR) return false;
      if (!m_stopped) {
        if (m_cancel) stop(Run::End::Cancelled);
        if (!m_stopped && Clock::now() > m_deadline) stop(Run::End::Bounded);
        if (m_stopped) giveUpAt = Clock::now() + kReapWait;
      } else if (Clock::now() > giveUpAt) {
        return false;  // left behind; it ends when its disk lets it
      }
      struct pollfd exited {
        m_exit.get(), POLLIN, 0
      };
      if (m_exit.get() >= 0) {
        ::poll(&exited, 1, kLookEveryMs);
      } else {
        ::poll(nullptr, 0, kPollWithoutExitMs);
      }
    }
  }

  std::filesystem::path m_program;
  AnnouncedPart m_part;
  const std::atomic<bool>& m_cancel;
  AudioProgress m_progress;
  Clock::time_point m_deadline;
  pid_t m_pid = -1;
  FileDescriptor m_read;
  FileDescriptor m_exit;  // a pidfd: readable once the helper has ended
  std::string m_bytes;    // read, not yet taken as frames
  bool m_versionSeen = false;
  bool m_stopped = false;
  Run m_run;
};

std::uint64_t sizeOf(const std::filesystem::path& file) {
  std::error_code error;
  const auto size = std::filesystem::file_size(file, error);
  return error ? 0 : size;
}

std::string endedText(const Run& run) {
  if (run.end == Run::End::Bounded) return "无法读取媒体文件：" + std::string(helper::kBoundedDetail);
  if (run.signal != 0)
    return "无法读取媒体文件：读取它的音频程序意外终止（" + std::string(::strsignal(run.signal)) + "）";
  return "无法读取媒体文件：读取它的音频程序没有回答";
}

}  // namespace

const AudioHelper& AudioHelper::get() {
  static const AudioHelper helper;
  return helper;
}

AudioHelper::AudioHelper() {
  std::error_code error;
  const std::filesystem::path program = std::filesystem::read_symlink("/proc/self/exe", error);
  if (error) {
    m_failure = "无法启动音频程序：找不到程序自身的路径（" + systemErrorText(error.value()) + "）";
    return;
  }
  const auto places = helperPlaces(program);
  for (const auto& place : places)
    if (std::filesystem::is_regular_file(place, error)) {
      m_program = place;
      return;
    }
  m_failure = "无法启动音频程序：找不到 " + places.front().string();
}

AudioCheck AudioHelper::check(const std::filesystem::path& media, const std::atomic<bool>& cancel) const {
  AudioCheck check;
  if (!found()) {
    check.helperFailure = m_failure;
    return check;
  }
  HelperRun running(m_program, {std::to_string(helper::kVersion), "check", media.string()}, sizeOf(media),
                    cancel, {});
  const Run run = running.finish();
  if (run.end == Run::End::Unusable) {
    check.helperFailure = "无法启动音频程序：" + run.unusable;
    return check;
  }
  if (run.end == Run::End::Cancelled) return check;
  const bool answered = run.end == Run::End::Answered && run.answer->kind == helper::Frame::HasAudio &&
                        !run.answer->payload.empty();
  if (!answered) {
    check.noAudio = endedText(run.end == Run::End::Answered ? Run{} : run);
    return check;
  }
  check.hasAudio = run.answer->payload == std::string(1, '\1');
  // The helper's words are shown as plain text; a 0 without words is still
  // a reason to give.
  if (!check.hasAudio)
    check.noAudio = run.answer->payload.size() > 1 ? run.answer->payload.substr(1) : "文件中没有音轨";
  return check;
}

SongAudio AudioHelper::saveSong(const std::filesystem::path& video, std::string_view pageTitle,
                                std::string_view pageAddress, std::string_view mediaAddress,
                                const std::atomic<bool>& cancel, const AudioProgress& progress) const {
  SongAudio song;
  if (!found()) {
    song.text = m_failure;
    song.helperFailed = true;
    return song;
  }
  HelperRun running(m_program,
                    {std::to_string(helper::kVersion), "save", video.string(), std::string(pageTitle),
                     std::string(pageAddress), std::string(mediaAddress)},
                    sizeOf(video), cancel, progress, video.parent_path());
  const Run run = running.finish();
  switch (run.end) {
    case Run::End::Unusable:
      song.text = "无法启动音频程序：" + run.unusable;
      song.helperFailed = true;
      return song;
    case Run::End::Cancelled:
      song.outcome = AudioOutcome::Cancelled;
      song.text = "已取消保存音频";
      return song;
    case Run::End::Answered:
      break;
    default:
      song.text = endedText(run);
      return song;
  }
  const std::string& payload = run.answer->payload;
  if (run.answer->kind != helper::Frame::Result || payload.size() < 8 ||
      helper::takeNumber(payload, 4) > payload.size() - 8) {
    song.text = endedText({});
    return song;
  }
  const std::uint32_t outcome = helper::takeNumber(payload, 0);
  const std::uint32_t textLength = helper::takeNumber(payload, 4);
  song.outcome = outcome <= static_cast<std::uint32_t>(AudioOutcome::WriteFailed)
                     ? static_cast<AudioOutcome>(outcome)
                     : AudioOutcome::Unreadable;
  song.text = payload.substr(8, textLength);
  song.saved = payload.substr(8 + textLength);
  // A saved file is taken only where the audio goes, beside the video, and
  // only as a file that is there.
  struct stat info {};
  if (song.outcome == AudioOutcome::Saved &&
      (song.saved.parent_path() != video.parent_path() || !song.saved.has_filename() ||
       song.saved.filename() == "." || song.saved.filename() == ".." ||
       ::lstat(song.saved.c_str(), &info) != 0 || !S_ISREG(info.st_mode))) {
    song = SongAudio{};
    song.text = endedText({});
  }
  return song;
}

}  // namespace sorvik::media
