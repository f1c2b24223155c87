// One started audio helper (sorvik-audio) on the programs' side: its
// process, the socket its requests and answers pass over, and the wait for
// each answer, bounded in time and woken at once by the answer or by a
// cancel. HelperSession (audio_helper.h) keeps one for many requests. One
// thread at a time; no FFmpeg.
#pragma once

#include <sys/types.h>

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <utility>

#include "media/audio_file.h"
#include "media/audio_helper_protocol.h"
#include "media/cancel_flag.h"
#include "save/part_file.h"

namespace sorvik::media {

// How one request ended.
struct HelperAnswer {
  enum class End { Answered, Unusable, Bounded, Crashed, Cancelled };
  End end = End::Crashed;
  std::string unusable;                     // for Unusable: why, after "无法启动音频程序："
  int signal = 0;                           // for Crashed: the signal, 0 for an exit without an answer
  std::optional<helper::ReadFrame> answer;  // for Answered: the HasAudio or Result frame
};

// The ".part" a helper says it makes, which the program removes when the
// helper could not: taken only as a ".part" in the folder of the request.
// The helper names it before it makes it and again once made, and from
// then on it is known by its inode; one named but not yet said to be made
// (the helper ended in between) is removed only as the empty file that
// nobody holds a lock on, which is all the helper can have left there.
class AnnouncedPart {
 public:
  explicit AnnouncedPart(std::optional<std::filesystem::path> folder = std::nullopt)
      : m_folder(std::move(folder)) {}

  // `path` as the helper sent it: about to be made, or `made`; an empty
  // one, about to be made: the name was taken after all.
  void announce(const std::string& path, bool made);
  void remove() const;

 private:
  bool ours(const std::filesystem::path& part) const;

  std::optional<std::filesystem::path> m_folder;
  std::filesystem::path m_path;
  std::optional<std::pair<dev_t, ino_t>> m_made;
};

class HelperProcess {
 public:
  // Starts `program`; what kept it from starting is told by the first ask().
  explicit HelperProcess(const std::filesystem::path& program);
  // Ends it: a helper that was asked something is asked to end (its socket
  // closed) and given a short grace, any other killed at once; its end is
  // waited for a short while only (a process stuck in the disk is left).
  ~HelperProcess();
  HelperProcess(const HelperProcess&) = delete;
  HelperProcess& operator=(const HelperProcess&) = delete;

  // Sends the request frame `request`, about a file of `fileSize` bytes,
  // and waits for its answer, at most helper::wallSeconds(fileSize). A set
  // `cancel`, the time bound, a helper of another version or one that
  // writes what no helper writes end the helper at once (SIGTERM, SIGKILL
  // after a short grace); so does one that ends without an answer, and the
  // ".part" it named in `partFolder` (std::nullopt: none) is removed.
  // `progress` is told the share read, on this thread.
  HelperAnswer ask(const std::string& request, std::uint64_t fileSize, const CancelFlag& cancel,
                   const AudioProgress& progress, std::optional<std::filesystem::path> partFolder);

  // Whether it may take a request: never asked yet, or it answered every
  // request, is still there, has written nothing since, and its address
  // space has grown by at most kGrowthBytes since it started.
  bool reusable() const;

  // Past this growth a helper is not asked again: its address space is
  // bounded for the whole process, and the next song would have less room.
  static constexpr std::uint64_t kGrowthBytes = 64ull << 20;

 private:
  void start();
  enum class Read { Some, None, Ended };
  // One read of what the helper wrote, without waiting.
  Read readSome();
  // Sends what it can of the request, without waiting.
  void sendMore();
  // Takes the whole frames read so far, up to an answer; false when the
  // helper is to be stopped (or was): a frame no helper writes, a version
  // not this one.
  bool takeFrames();
  bool take(const helper::ReadFrame& frame);
  bool takeVersion(const helper::ReadFrame& frame);
  void unusable(std::string why);
  // Ends the helper at once: SIGTERM, then SIGKILL after a short grace;
  // `end` is how the request ended.
  void stop(HelperAnswer::End end);
  // Whether the helper ended by `until` (`status` then says how); false at
  // once when the request's cancel is set while the helper is not stopped.
  bool waitForExit(std::chrono::steady_clock::time_point until, int& status);
  bool reap(int& status);
  // The end of a request without an answer: the helper's end waited for,
  // its ".part" removed, and how it ended.
  HelperAnswer ended();

  std::filesystem::path m_program;
  std::string m_failure;  // why it could not be started, or empty
  pid_t m_pid = -1;
  FileDescriptor m_socket;  // requests out, frames in
  FileDescriptor m_exit;    // a pidfd: readable once the helper has ended
  std::string m_bytes;      // read, not yet taken as frames
  bool m_versionSeen = false;
  std::optional<std::uint64_t> m_startSize;  // its address space when its version came
  bool m_asked = false;
  bool m_idle = true;  // not asked, or it answered

  // The request being answered.
  const CancelFlag* m_cancel = nullptr;
  AudioProgress m_progress;
  AnnouncedPart m_part;
  std::chrono::steady_clock::time_point m_deadline;
  std::string m_request;  // what is still to be sent of it
  bool m_stopped = false;
  HelperAnswer m_answer;
};

}  // namespace sorvik::media
