/*
 * Maps a codec to the muxer and extension its stream is copied into, with Matroska as the
 * fallback, and tells which of those muxers are given a cover.
 */
#include "media/audio_container.h"

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
}

namespace sorvik::media {
namespace {

constexpr AudioContainer kMatroska{"matroska", ".mka"};

}  // namespace

AudioContainer audioContainerFor(AVCodecID codec) {
  switch (codec) {
    case AV_CODEC_ID_AAC:
    case AV_CODEC_ID_ALAC:
      return {"ipod", ".m4a"};
    case AV_CODEC_ID_MP3:
      return {"mp3", ".mp3"};
    case AV_CODEC_ID_OPUS:
      return {"opus", ".opus"};
    case AV_CODEC_ID_VORBIS:
      return {"ogg", ".ogg"};
    case AV_CODEC_ID_FLAC:
      return {"flac", ".flac"};
    default:
      break;
  }
  // WAV holds only the PCM variants RIFF has a tag for (not big-endian ones).
  const AVCodecDescriptor* descriptor = avcodec_descriptor_get(codec);
  // Null when libavformat has no WAV muxer. The query must answer exactly 1, as it can also be
  // negative for "unknown". ADPCM fails the "pcm_" prefix and goes to ".mka".
  const AVOutputFormat* wav = av_guess_format("wav", nullptr, nullptr);
  if (descriptor && std::string_view(descriptor->name).starts_with("pcm_") && wav &&
      avformat_query_codec(wav, codec, FF_COMPLIANCE_NORMAL) == 1)
    return {"wav", ".wav"};
  return kMatroska;
}

bool holdsCover(const AudioContainer& container) {
  // Opus, Ogg and WAV files are written without one.
  return container.muxer == "ipod" || container.muxer == "mp3" || container.muxer == "flac" ||
         container.muxer == "matroska";
}

}  // namespace sorvik::media
