// The C entry point between sorvik-get and its audio module
// (sorvik-get-audio.so), which holds the audio step and, through it,
// FFmpeg's libraries: the program opens it only when the audio is asked for,
// so that every other run starts without them.
#pragma once

#include <stddef.h>

#ifdef __cplusplus
extern "C" {
#endif

// Raised whenever a declaration below changes in form or meaning: the program
// refuses a module built for another.
#define SORVIK_AUDIO_MODULE_ABI 1u

enum SorvikAudioOutcome { SORVIK_AUDIO_FAILED = 0, SORVIK_AUDIO_SAVED = 1, SORVIK_AUDIO_INTERRUPTED = 2 };

struct SorvikAudioCall {
  const char* video;      // the saved video's path
  const char* pageTitle;  // UTF-8; empty: the video's own name
  const char* pageUrl;
  int keepVideo;
  // Nonzero when Ctrl-C came within `milliseconds`; NULL: never asked.
  int (*interrupted)(void* context, long milliseconds);
  void* interruptedContext;
  // Receives the UTF-8 message to tell, once, before the call returns.
  void (*tell)(void* context, const char* message, size_t length);
  void* tellContext;
};

// "sorvik_audio_module_abi": the SORVIK_AUDIO_MODULE_ABI the module was built with.
typedef unsigned (*SorvikAudioModuleAbi)(void);
// "sorvik_audio_module_save": the audio step; one of SorvikAudioOutcome.
typedef int (*SorvikAudioModuleSave)(const struct SorvikAudioCall* call);

#ifdef __cplusplus
}
#endif
