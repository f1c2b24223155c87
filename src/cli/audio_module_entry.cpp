// The audio module's entry points: the audio step of song_audio.cpp behind
// the C interface of audio_module_abi.h. Nothing thrown crosses it.
#include <chrono>
#include <exception>
#include <string>

#include "cli/audio_module_abi.h"
#include "cli/song_audio.h"

extern "C" {

// C linkage keeps the name unmangled, as dlsym looks it up, and default visibility exports it even
// from a build that hides symbols.
__attribute__((visibility("default"))) unsigned sorvik_audio_module_abi(void) { return SORVIK_AUDIO_MODULE_ABI; }

__attribute__((visibility("default"))) int sorvik_audio_module_save(const SorvikAudioCall* call) {
  using sorvik::cli::SongAudioStep;
  SongAudioStep step;
  try {
    // Stays empty when the caller gave no callback; wrapping the null pointer would crash at the
    // first question.
    std::function<bool(std::chrono::milliseconds)> interrupted;
    if (call->interrupted)
      interrupted = [call](std::chrono::milliseconds timeout) {
        return call->interrupted(call->interruptedContext, static_cast<long>(timeout.count())) != 0;
      };
    step = sorvik::cli::saveSongAudio(call->video, call->pageTitle, call->pageUrl, call->keepVideo != 0,
                                      interrupted);
  } catch (const std::exception& error) {
    step = {};
    step.message = std::string("音频模块出错：") + error.what() + "（视频已保存为 " + call->video + "）";
  }
  // Told before returning, because the message dies with `step`; the receiver has to copy it.
  call->tell(call->tellContext, step.message.data(), step.message.size());
  // Interruption is tested first, so it wins should both flags be set.
  if (step.interrupted) return SORVIK_AUDIO_INTERRUPTED;
  return step.saved ? SORVIK_AUDIO_SAVED : SORVIK_AUDIO_FAILED;
}

}  // extern "C"
