// Hostile MP4 files written box by box: AAC tracks whose sample tables claim
// millions of one-byte samples (libavformat builds an index entry for every
// one of them inside avformat_open_input), and a compressed movie box
// (cmov) that states a size of its own. Small unless the samples are really
// there. Header-only; zlib for the cmov.
#pragma once

#include <zlib.h>

#include <cstdint>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

namespace sorvik::test::mp4 {

inline std::string be32(std::uint32_t value) {
  std::string out(4, '\0');
  for (int i = 0; i < 4; ++i) out[static_cast<std::size_t>(i)] = static_cast<char>(value >> (24 - 8 * i));
  return out;
}

inline std::string be16(std::uint16_t value) {
  return {static_cast<char>(value >> 8), static_cast<char>(value & 0xFF)};
}

inline std::string box(std::string_view type, std::string_view payload) {
  return be32(static_cast<std::uint32_t>(8 + payload.size())) + std::string(type) + std::string(payload);
}

// A full box: version 0 and `flags`.
inline std::string fullBox(std::string_view type, std::string_view payload, std::uint32_t flags = 0) {
  return box(type, be32(flags) + std::string(payload));
}

inline std::string matrix() {
  return be32(0x10000) + be32(0) + be32(0) + be32(0) + be32(0x10000) + be32(0) + be32(0) + be32(0) +
         be32(0x40000000);
}

inline std::string ftyp() { return box("ftyp", "isom" + be32(0x200) + "isomiso2mp41"); }

// An AAC-LC track (44.1 kHz, stereo) claiming `samples` samples of one byte,
// all in one chunk at `chunkOffset`.
inline std::string aacTrack(std::uint32_t id, std::uint32_t samples, std::uint32_t chunkOffset) {
  const std::string tkhd =
      fullBox("tkhd",
              be32(0) + be32(0) + be32(id) + be32(0) + be32(0) + std::string(8, '\0') + be16(0) + be16(0) +
                  be16(0x0100) + be16(0) + matrix() + be32(0) + be32(0),
              3);
  const std::string mdhd =
      fullBox("mdhd", be32(0) + be32(0) + be32(44100) + be32(0) + be16(0x55C4) + be16(0));
  const std::string hdlr = fullBox("hdlr", be32(0) + "soun" + std::string(12, '\0') + std::string(1, '\0'));
  const std::string smhd = fullBox("smhd", be16(0) + be16(0));
  const std::string dinf = box("dinf", fullBox("dref", be32(1) + fullBox("url ", "", 1)));
  // ES descriptor: decoder config (AAC, audio), AudioSpecificConfig 0x12 0x10, SL config.
  const std::string decoderSpecific = std::string("\x05\x02\x12\x10", 4);
  const std::string decoderConfig = std::string("\x04", 1) + static_cast<char>(13 + decoderSpecific.size()) +
                                    std::string("\x40\x15", 2) + std::string(3, '\0') + be32(128000) +
                                    be32(128000) + decoderSpecific;
  const std::string sl = std::string("\x06\x01\x02", 3);
  const std::string es = std::string("\x03", 1) + static_cast<char>(3 + decoderConfig.size() + sl.size()) +
                         be16(1) + std::string(1, '\0') + decoderConfig + sl;
  const std::string mp4a =
      box("mp4a", std::string(6, '\0') + be16(1) + be16(0) + be16(0) + be32(0) + be16(2) + be16(16) +
                      be16(0) + be16(0) + be32(44100u << 16) + fullBox("esds", es));
  const std::string stbl = box(
      "stbl", fullBox("stsd", be32(1) + mp4a) + fullBox("stts", be32(1) + be32(samples) + be32(1024)) +
                  fullBox("stsc", be32(1) + be32(1) + be32(samples) + be32(1)) +
                  fullBox("stsz", be32(1) + be32(samples)) + fullBox("stco", be32(1) + be32(chunkOffset)));
  return box("trak", tkhd + box("mdia", mdhd + hdlr + box("minf", smhd + dinf + stbl)));
}

inline std::string moov(const std::vector<std::uint32_t>& trackSamples, std::uint32_t chunkOffset) {
  std::string tracks;
  for (std::size_t i = 0; i < trackSamples.size(); ++i)
    tracks += aacTrack(static_cast<std::uint32_t>(i + 1), trackSamples[i], chunkOffset);
  const std::string mvhd =
      fullBox("mvhd", be32(0) + be32(0) + be32(1000) + be32(0) + be32(0x10000) + be16(0x0100) +
                          std::string(10, '\0') + matrix() + std::string(24, '\0') +
                          be32(static_cast<std::uint32_t>(trackSamples.size() + 1)));
  return box("moov", mvhd + tracks);
}

// ftyp, mdat of `media` bytes, then moov: its tracks each claim the
// number of one-byte samples given, at the start of the mdat's data.
inline std::string claimingFile(const std::vector<std::uint32_t>& trackSamples, const std::string& media) {
  const std::string head = ftyp();
  const auto offset = static_cast<std::uint32_t>(head.size() + 8);
  return head + box("mdat", media) + moov(trackSamples, offset);
}

// The same file with its moov compressed into a cmov (zlib), whose cmvd
// states `statedSize` as the inflated size (0: the true size).
inline std::string compressedMovieFile(const std::vector<std::uint32_t>& trackSamples,
                                       const std::string& media, std::uint32_t statedSize = 0) {
  const std::string head = ftyp();
  const auto offset = static_cast<std::uint32_t>(head.size() + 8);
  const std::string movie = moov(trackSamples, offset);
  std::string packed(compressBound(movie.size()), '\0');
  uLongf packedSize = packed.size();
  if (compress2(reinterpret_cast<Bytef*>(packed.data()), &packedSize,
                reinterpret_cast<const Bytef*>(movie.data()), movie.size(), 9) != Z_OK)
    throw std::runtime_error("zlib failed");
  packed.resize(packedSize);
  const std::uint32_t stated = statedSize ? statedSize : static_cast<std::uint32_t>(movie.size());
  const std::string cmov = box("cmov", box("dcom", "zlib") + box("cmvd", be32(stated) + packed));
  return head + box("mdat", media) + box("moov", cmov);
}

}  // namespace sorvik::test::mp4
