// The audio module sorvik-audio.so, opened by the first audio step of a run
// of either program, so that FFmpeg's libraries are not loaded at every
// start. Found from the program's own path only (never from the environment
// or the working folder): the package's private library folder relative to
// the installed program, else beside the program (the build tree).
#pragma once

#include <atomic>
#include <filesystem>
#include <string>
#include <string_view>

#include "media/audio_file.h"

struct SorvikAudioSong;  // media/audio_module_abi.h

namespace sorvik::media {

struct SongAudio {
  AudioOutcome outcome = AudioOutcome::Unreadable;
  std::string text;  // what the user reads: "已保存音频：name.m4a", "文件中没有音轨" ...
  std::filesystem::path saved;  // when saved: the audio file
};

class AudioModule {
 public:
  // This process's module, opened by the first call on the calling thread,
  // which waits for the disk and FFmpeg's libraries (never a GUI thread's
  // work). Kept open to the end: those libraries are not made to be unloaded.
  static const AudioModule& get();

  bool loaded() const { return m_saveSong != nullptr; }
  // When not loaded, why, as the user reads it: "无法加载音频模块：找不到 …".
  const std::string& failure() const { return m_failure; }

  // media::hasAudio; false when the module is not loaded.
  bool hasAudio(const std::filesystem::path& media) const;
  // The audio of the saved play page video `video` beside it, named and
  // tagged after the page (media::songAudioRequest) and written by
  // media::saveAudio with `cancel` and `progress`. When the module is not
  // loaded: Unreadable with failure() as its text.
  SongAudio saveSong(const std::filesystem::path& video, std::string_view pageTitle,
                     std::string_view pageAddress, const std::atomic<bool>& cancel,
                     const AudioProgress& progress = {}) const;

 private:
  AudioModule();

  std::string m_failure;
  int (*m_hasAudio)(const char*) = nullptr;
  void (*m_saveSong)(const SorvikAudioSong*) = nullptr;
};

}  // namespace sorvik::media
