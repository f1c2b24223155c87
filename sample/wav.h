// Media files for the sample site, made in code: short melodies as audio.
#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <vector>

namespace sorvik::sample {

// One note of a melody: a MIDI key (69 is A4 at 440 Hz, 0 is a rest) held for
// a number of beats.
struct Note {
  int midiKey;
  double beats;
};

// The melody's samples: mono, 16-bit, at kMelodySampleRate.
inline constexpr int kMelodySampleRate = 22050;
std::vector<std::int16_t> synthesizeMelody(std::span<const Note> melody, int beatsPerMinute);

// A complete WAV file (RIFF, PCM, mono, 16-bit, 22050 Hz) of the melody played
// with a soft plucked tone at the given tempo. Deterministic: the same melody
// always gives the same bytes.
std::string synthesizeWav(std::span<const Note> melody, int beatsPerMinute);

}  // namespace sorvik::sample
