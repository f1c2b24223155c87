// A media file read back with libavformat as a player reads it: its audio
// packets, its tags and its cover picture. Header-only; link FFmpeg.
#pragma once

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
}

#include <filesystem>
#include <string>
#include <utility>
#include <vector>

namespace sorvik::test {

class OpenedMedia {
 public:
  explicit OpenedMedia(const std::filesystem::path& path) {
    if (avformat_open_input(&m_context, path.c_str(), nullptr, nullptr) == 0)
      avformat_find_stream_info(m_context, nullptr);
  }
  ~OpenedMedia() { avformat_close_input(&m_context); }
  OpenedMedia(const OpenedMedia&) = delete;
  OpenedMedia& operator=(const OpenedMedia&) = delete;

  bool opened() const { return m_context != nullptr; }

  // The data of every packet of the first audio stream.
  std::vector<std::string> audioPackets() {
    std::vector<std::string> packets;
    if (!m_context) return packets;
    const int audio = av_find_best_stream(m_context, AVMEDIA_TYPE_AUDIO, -1, -1, nullptr, 0);
    AVPacket* packet = av_packet_alloc();
    while (av_read_frame(m_context, packet) >= 0) {
      if (packet->stream_index == audio)
        packets.emplace_back(reinterpret_cast<const char*>(packet->data), packet->size);
      av_packet_unref(packet);
    }
    av_packet_free(&packet);
    return packets;
  }

  // A tag of the file, or of its audio stream (Ogg keeps them in the
  // stream's comment header); "" when neither has it.
  std::string tag(const char* key) const {
    if (!m_context) return {};
    if (const AVDictionaryEntry* entry = av_dict_get(m_context->metadata, key, nullptr, 0))
      return entry->value;
    for (unsigned i = 0; i < m_context->nb_streams; ++i)
      if (m_context->streams[i]->codecpar->codec_type == AVMEDIA_TYPE_AUDIO)
        if (const AVDictionaryEntry* entry = av_dict_get(m_context->streams[i]->metadata, key, nullptr, 0))
          return entry->value;
    return {};
  }

  // The size of the JPEG cover picture, decoded; {0, 0} when there is none,
  // {-1, -1} when it is not a JPEG or does not decode.
  std::pair<int, int> coverSize() const {
    if (!m_context) return {0, 0};
    for (unsigned i = 0; i < m_context->nb_streams; ++i) {
      const AVStream* stream = m_context->streams[i];
      if (!(stream->disposition & AV_DISPOSITION_ATTACHED_PIC)) continue;
      if (stream->codecpar->codec_id != AV_CODEC_ID_MJPEG) return {-1, -1};
      const AVCodec* codec = avcodec_find_decoder(AV_CODEC_ID_MJPEG);
      AVCodecContext* decoder = avcodec_alloc_context3(codec);
      AVFrame* frame = av_frame_alloc();
      std::pair<int, int> size{-1, -1};
      if (avcodec_open2(decoder, codec, nullptr) == 0 &&
          avcodec_send_packet(decoder, &stream->attached_pic) == 0 &&
          avcodec_receive_frame(decoder, frame) == 0)
        size = {frame->width, frame->height};
      av_frame_free(&frame);
      avcodec_free_context(&decoder);
      return size;
    }
    return {0, 0};
  }

 private:
  AVFormatContext* m_context = nullptr;
};

inline std::vector<std::string> audioPackets(const std::filesystem::path& path) {
  return OpenedMedia(path).audioPackets();
}

}  // namespace sorvik::test
