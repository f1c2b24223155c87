// An audio module built for another version of the interface: sorvik-get
// must refuse it before calling anything else in it.
#include <cstdlib>

#include "cli/audio_module_abi.h"

extern "C" {
unsigned sorvik_audio_module_abi(void) { return SORVIK_AUDIO_MODULE_ABI + 1; }
int sorvik_audio_module_save(const SorvikAudioCall*) { std::abort(); }
}
