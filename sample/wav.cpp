#include "wav.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <numbers>
#include <vector>

namespace sorvik::sample {
namespace {

constexpr int kSampleRate = kMelodySampleRate;

void appendLittleEndian(std::string& out, std::uint32_t value, int bytes) {
  for (int i = 0; i < bytes; ++i) {
    out.push_back(static_cast<char>((value >> (8 * i)) & 0xFFu));
  }
}

// A fundamental with two quiet overtones, a 10 ms attack, an exponential
// decay and a 5 ms release so that notes join without clicks.
void appendNote(std::vector<std::int16_t>& samples, const Note& note, double secondsPerBeat) {
  const auto count = static_cast<std::size_t>(std::lround(note.beats * secondsPerBeat * kSampleRate));
  if (note.midiKey == 0) {
    samples.insert(samples.end(), count, 0);
    return;
  }
  const double frequency = 440.0 * std::pow(2.0, (note.midiKey - 69) / 12.0);
  const double attack = 0.010 * kSampleRate;
  const double release = 0.005 * kSampleRate;
  for (std::size_t i = 0; i < count; ++i) {
    const double t = static_cast<double>(i) / kSampleRate;
    const double phase = 2.0 * std::numbers::pi * frequency * t;
    const double tone = std::sin(phase) + 0.35 * std::sin(2 * phase) + 0.15 * std::sin(3 * phase);
    const double envelope = std::min(1.0, static_cast<double>(i) / attack) *
                            std::min(1.0, static_cast<double>(count - i) / release) * std::exp(-3.0 * t);
    // 1.5 is the tone's largest possible amplitude; keep well below full scale.
    samples.push_back(static_cast<std::int16_t>(std::lround(tone / 1.5 * envelope * 0.6 * 32767.0)));
  }
}

}  // namespace

std::vector<std::int16_t> synthesizeMelody(std::span<const Note> melody, int beatsPerMinute) {
  const double secondsPerBeat = 60.0 / beatsPerMinute;
  std::vector<std::int16_t> samples;
  for (const Note& note : melody) appendNote(samples, note, secondsPerBeat);
  return samples;
}

std::string synthesizeWav(std::span<const Note> melody, int beatsPerMinute) {
  const std::vector<std::int16_t> samples = synthesizeMelody(melody, beatsPerMinute);

  const auto dataBytes = static_cast<std::uint32_t>(samples.size() * 2);
  std::string wav;
  wav.reserve(44 + dataBytes);
  wav += "RIFF";
  appendLittleEndian(wav, 36 + dataBytes, 4);
  wav += "WAVE";
  wav += "fmt ";
  appendLittleEndian(wav, 16, 4);  // size of the format chunk
  appendLittleEndian(wav, 1, 2);   // PCM
  appendLittleEndian(wav, 1, 2);   // mono
  appendLittleEndian(wav, kSampleRate, 4);
  appendLittleEndian(wav, kSampleRate * 2, 4);  // bytes per second
  appendLittleEndian(wav, 2, 2);                // bytes per sample frame
  appendLittleEndian(wav, 16, 2);               // bits per sample
  wav += "data";
  appendLittleEndian(wav, dataBytes, 4);
  for (std::int16_t s : samples) {
    appendLittleEndian(wav, static_cast<std::uint16_t>(s), 2);
  }
  return wav;
}

}  // namespace sorvik::sample
