// The programs' side of the audio helper sorvik-audio: every read of a
// downloaded media file runs in that program, in a process of its own with
// bounds on its memory and processor time, so that a hostile file costs
// the helper, never the window or sorvik-get, and FFmpeg's libraries are
// never loaded here. The helper is found from the program's own path only
// (never from the environment or the working folder): the package's private
// folder relative to the installed program, else beside the program (the
// build tree). A HelperSession keeps one helper for many requests; the
// window starts one for each check and each save.
#pragma once

#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "media/audio_file.h"
#include "media/cancel_flag.h"

namespace sorvik::media {

struct SongAudio {
  AudioOutcome outcome = AudioOutcome::Unreadable;
  std::string text;  // what the user reads: "已保存音频：name.m4a", "文件中没有音轨" ...
  std::filesystem::path saved;  // when saved: the audio file
  // The helper could not be used at all (missing, not startable, another
  // version): `text` says why ("无法启动音频程序：…").
  bool helperFailed = false;
};

struct AudioCheck {
  bool hasAudio = false;
  std::string helperFailure;  // not empty when the helper could not be used: why
  // When the helper was used and found no audio: why, as the user reads it
  // ("文件中没有音轨", "这不是媒体文件", "无法读取媒体文件：…").
  std::string noAudio;
};

class AudioHelper {
 public:
  // This process's helper, looked for once.
  static const AudioHelper& get();

  // Whether the helper's program was found.
  bool found() const { return !m_program.empty(); }
  // When not found, why, as the user reads it: "无法启动音频程序：找不到 …".
  const std::string& failure() const { return m_failure; }
  const std::filesystem::path& program() const { return m_program; }

  // HelperSession's check and saveSong, each in a helper of its own. The
  // check says whether `media` has an audio stream the save can copy, and
  // why not (media::findAudio, in the helper).
  AudioCheck check(const std::filesystem::path& media, const CancelFlag& cancel) const;
  SongAudio saveSong(const std::filesystem::path& video, std::string_view pageTitle,
                     std::string_view pageAddress, std::string_view mediaAddress, const CancelFlag& cancel,
                     const AudioProgress& progress = {}) const;

 private:
  AudioHelper();

  std::filesystem::path m_program;
  std::string m_failure;
};

class HelperProcess;
struct HelperAnswer;

// One audio helper for many requests, one after another, on one thread:
// sorvik-get keeps one for every song of a run. The helper answers each
// request within that request's bounds. One that ended without an answer
// (a bound, a crash, a kill, a cancel), failed, or whose memory grew past
// its bound is not asked again: the next request starts another.
class HelperSession {
 public:
  explicit HelperSession(const AudioHelper& helper = AudioHelper::get());
  // Ends the helper (moments: it is asked to end, then killed).
  ~HelperSession();
  HelperSession(const HelperSession&) = delete;
  HelperSession& operator=(const HelperSession&) = delete;

  // Starts a helper now, unless one that can be asked is there: its
  // start-up (loading FFmpeg's libraries) goes on meanwhile, as the first
  // video downloads.
  void start();

  // Whether `media` has an audio stream the save can copy (media::hasAudio,
  // in the helper). A set `cancel` ends the helper at once.
  AudioCheck check(const std::filesystem::path& media, const CancelFlag& cancel);

  // The audio of the saved play page video `video` beside it, named and
  // tagged after the page (media::songAudioRequest) and written by
  // media::saveAudio, in the helper, with `mediaAddress` and `pageAddress`
  // as its origin. A set `cancel` ends the helper at once (SIGKILL after a
  // short grace) and removes its ".part"; so does a helper past a bound, a
  // crash or a kill, each with its reason. Calls `progress` on this thread.
  SongAudio saveSong(const std::filesystem::path& video, std::string_view pageTitle,
                     std::string_view pageAddress, std::string_view mediaAddress, const CancelFlag& cancel,
                     const AudioProgress& progress = {});

 private:
  HelperAnswer ask(const std::string& request, std::uint64_t fileSize, const CancelFlag& cancel,
                   const AudioProgress& progress, std::optional<std::filesystem::path> partFolder);

  const AudioHelper& m_helper;
  std::unique_ptr<HelperProcess> m_process;
};

}  // namespace sorvik::media
