// The entry points between the programs (sorvik-get, sorvik-downloader) and
// their audio module (sorvik-audio.so), which holds the saving of audio and,
// through it, FFmpeg's libraries: a program opens it only when the audio is
// asked for, so that every start goes without them. Both sides are C++ of
// this project; the names are C names, and nothing thrown crosses.
#pragma once

#include <atomic>
#include <cstddef>

extern "C" {

// Raised whenever a declaration below changes in form or meaning (the
// outcome numbers included): a program refuses a module built for another.
#define SORVIK_AUDIO_MODULE_ABI 2u

// The audio of a saved play page video, beside it, named and tagged after the
// page (media::songAudioRequest, media::saveAudio).
struct SorvikAudioSong {
  const char* video;        // the saved video's path
  const char* pageTitle;    // UTF-8; empty: the video's own name
  const char* pageAddress;  // the play page's address, the comment tag
  // Set by the caller, from any thread, to end the save within moments.
  const std::atomic<bool>* cancel;
  // Now and then the share of the video read, 0 to 1; NULL: not told.
  void (*progress)(void* context, double share);
  void* progressContext;
  // Called once before the call returns: `outcome` a media::AudioOutcome as
  // a number, `text` what the user reads (media::audioResultText), `saved`
  // the audio file's path when saved, else empty. Both UTF-8.
  void (*finished)(void* context, int outcome, const char* text, const char* saved);
  void* finishedContext;
};

// "sorvik_audio_module_abi": the SORVIK_AUDIO_MODULE_ABI the module was built with.
typedef unsigned (*SorvikAudioModuleAbi)(void);
// "sorvik_audio_module_has_audio": 1 when `media` has an audio stream the save can copy.
typedef int (*SorvikAudioModuleHasAudio)(const char* media);
// "sorvik_audio_module_save_song": the save, on the calling thread.
typedef void (*SorvikAudioModuleSaveSong)(const SorvikAudioSong* song);

}  // extern "C"
