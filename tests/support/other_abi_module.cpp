// An audio module built for another version of the interface: the programs
// must refuse it before calling anything else in it.
#include <cstdlib>

#include "media/audio_module_abi.h"

extern "C" {
unsigned sorvik_audio_module_abi(void) { return SORVIK_AUDIO_MODULE_ABI + 1; }
int sorvik_audio_module_has_audio(const char*) { std::abort(); }
void sorvik_audio_module_save_song(const SorvikAudioSong*) { std::abort(); }
}
