// The audio module's entry points: media::hasAudio and media::saveAudio of a
// play page's song behind audio_module_abi.h. Nothing thrown crosses it.
#include <exception>
#include <string>

#include "media/audio_file.h"
#include "media/audio_module_abi.h"
#include "media/song_request.h"

// Keeps the entry points visible to dlsym even when the module is built with hidden symbols.
#define SORVIK_EXPORT __attribute__((visibility("default")))

using sorvik::media::AudioOutcome;

extern "C" {

SORVIK_EXPORT unsigned sorvik_audio_module_abi(void) { return SORVIK_AUDIO_MODULE_ABI; }

SORVIK_EXPORT int sorvik_audio_module_has_audio(const char* media) {
  try {
    return sorvik::media::hasAudio(media) ? 1 : 0;
  } catch (const std::exception&) {
    return 0;  // what cannot be read offers nothing
  }
}

SORVIK_EXPORT void sorvik_audio_module_save_song(const SorvikAudioSong* song) {
  // The outcome an exception leaves behind, since it is replaced only after saveAudio has
  // returned.
  AudioOutcome outcome = AudioOutcome::Unreadable;
  std::string text;
  std::string saved;
  try {
    const sorvik::media::AudioRequest request =
        sorvik::media::songAudioRequest(song->video, song->pageTitle, song->pageAddress);
    sorvik::media::AudioProgress progress;
    // Left empty without a callback, which saveAudio takes as no progress wanted. Holding the
    // `song` pointer is enough, as the save ends before this function returns.
    if (song->progress) progress = [song](double share) { song->progress(song->progressContext, share); };
    const sorvik::media::AudioResult result = sorvik::media::saveAudio(request, *song->cancel, progress);
    outcome = result.outcome;
    text = sorvik::media::audioResultText(result);
    if (outcome == AudioOutcome::Saved) saved = (request.dir / result.fileName).string();
  } catch (const std::exception& error) {
    text = std::string("音频模块出错：") + error.what();
  }
  // Outside the try, so that success and exception both report here, once. The strings are locals,
  // so the receiver must copy them before it returns.
  song->finished(song->finishedContext, static_cast<int>(outcome), text.c_str(), saved.c_str());
}

}  // extern "C"
