/*
 * Opens a media file, picks one key frame of its video, decodes that frame alone and encodes it as
 * a JPEG of the same size. coverPicture runs the steps in order: the stream's index leads to a
 * packet, the packet to a frame, the frame to the picture. A step that gives nothing ends the run
 * with std::nullopt. The cancel flag is watched while packets are read and looked at once more
 * afterwards; decoding and encoding then run to their end.
 */
#include "media/cover_picture.h"

extern "C" {
#include <libavutil/imgutils.h>
}

#include "media/av_handles.h"
#include "media/media_input.h"

namespace sorvik::media {
namespace {

// How many packets are read in search of the key frame.
constexpr int kMaxPacketsRead = 20'000;

int videoStream(const AVFormatContext& context) {
  for (unsigned i = 0; i < context.nb_streams; ++i) {
    const AVStream& stream = *context.streams[i];
    // A stored cover is also a video stream to libavformat, marked by this disposition, so the
    // type alone would not tell them apart.
    if (stream.codecpar->codec_type == AVMEDIA_TYPE_VIDEO &&
        !(stream.disposition & AV_DISPOSITION_ATTACHED_PIC))
      return static_cast<int>(i);
  }
  return -1;
}

// A tenth of the way into the stream, in its time base.
std::int64_t tenthOfTheWay(const AVFormatContext& context, const AVStream& stream) {
  const std::int64_t start = stream.start_time != AV_NOPTS_VALUE ? stream.start_time : 0;
  std::int64_t duration = stream.duration;
  if (duration == AV_NOPTS_VALUE || duration <= 0) {
    // With no duration at all the target is the start, so the search ends at the first usable key
    // frame.
    if (context.duration == AV_NOPTS_VALUE || context.duration <= 0) return start;
    // The container's duration counts microseconds and has to be brought to the stream's own unit
    // before the two are added.
    duration = av_rescale_q(context.duration, AV_TIME_BASE_Q, stream.time_base);
  }
  // In a time base of 1/1000, a start of 500 and a duration of 200000 give 20500, or 20.5 seconds.
  return start + duration / 10;
}

// The key frame's packet; empty when none was found.
PacketPtr keyFramePacket(AVFormatContext& context, int stream, const std::atomic<bool>& cancel) {
  const std::int64_t target = tenthOfTheWay(context, *context.streams[stream]);
  // A seek to the first key frame at or after the target; a demuxer that
  // cannot seek reads on from the start, which the loop below also handles.
  avformat_seek_file(&context, stream, target, target, INT64_MAX, 0);
  PacketPtr packet(av_packet_alloc());
  PacketPtr found(av_packet_alloc());
  if (!packet || !found) return nullptr;
  bool haveFound = false;
  // The bound counts packets of all streams, audio included, not only those of the video.
  for (int read = 0; read < kMaxPacketsRead && !cancel; ++read) {
    if (av_read_frame(&context, packet.get()) < 0) break;
    if (packet->stream_index == stream && (packet->flags & AV_PKT_FLAG_KEY) &&
        !(packet->flags & AV_PKT_FLAG_CORRUPT)) {
      const std::int64_t time = packet->pts != AV_NOPTS_VALUE ? packet->pts : packet->dts;
      // Each later key frame replaces the one held, so that reaching the end of the file still
      // leaves the last one. The old reference is dropped first because av_packet_move_ref
      // overwrites its destination without freeing it; it leaves the source blank, which makes the
      // unref below harmless.
      av_packet_unref(found.get());
      av_packet_move_ref(found.get(), packet.get());
      haveFound = true;
      // A packet without any timestamp cannot be compared with the target, so it is taken as it
      // is.
      if (time == AV_NOPTS_VALUE || time >= target) break;
    }
    av_packet_unref(packet.get());
  }
  return haveFound ? std::move(found) : nullptr;
}

FramePtr decodeFrame(const AVStream& stream, const AVPacket& packet) {
  const AVCodec* codec = avcodec_find_decoder(stream.codecpar->codec_id);
  if (!codec) return nullptr;
  CodecPtr decoder(avcodec_alloc_context3(codec));
  if (!decoder || avcodec_parameters_to_context(decoder.get(), stream.codecpar) < 0) return nullptr;
  // Has to be set before the decoder is opened and fed: FFmpeg then refuses larger pictures
  // instead of allocating them.
  decoder->max_pixels = kMaxPixels;
  decoder->thread_count = 1;
  if (avcodec_open2(decoder.get(), codec, nullptr) < 0) return nullptr;
  FramePtr frame(av_frame_alloc());
  if (!frame) return nullptr;
  // The key frame alone, then the end of the stream: a decoder that holds
  // frames back for reordering gives it up on the flush.
  if (avcodec_send_packet(decoder.get(), &packet) < 0) return nullptr;
  avcodec_send_packet(decoder.get(), nullptr);
  if (avcodec_receive_frame(decoder.get(), frame.get()) < 0) return nullptr;
  if (frame->width <= 0 || frame->height <= 0) return nullptr;
  return frame;
}

std::optional<CoverPicture> encodeJpeg(const AVFrame& frame) {
  const AVCodec* codec = avcodec_find_encoder(AV_CODEC_ID_MJPEG);
  if (!codec) return std::nullopt;
  const auto format = static_cast<AVPixelFormat>(frame.format);
  // Width and height stay the same; only the pixel format changes, to the full-range 4:2:0 that
  // the encoder is set up for below.
  ScalePtr scale(sws_getContext(frame.width, frame.height, format, frame.width, frame.height,
                                AV_PIX_FMT_YUVJ420P, SWS_BICUBIC, nullptr, nullptr, nullptr));
  FramePtr picture(av_frame_alloc());
  if (!scale || !picture) return std::nullopt;
  picture->format = AV_PIX_FMT_YUVJ420P;
  picture->width = frame.width;
  picture->height = frame.height;
  if (av_frame_get_buffer(picture.get(), 0) < 0) return std::nullopt;
  if (sws_scale(scale.get(), frame.data, frame.linesize, 0, frame.height, picture->data, picture->linesize) !=
      frame.height)
    return std::nullopt;

  CodecPtr encoder(avcodec_alloc_context3(codec));
  if (!encoder) return std::nullopt;
  encoder->width = frame.width;
  encoder->height = frame.height;
  encoder->pix_fmt = AV_PIX_FMT_YUVJ420P;
  encoder->color_range = AVCOL_RANGE_JPEG;
  // An encoder for video does not open without a time base, even for a single picture.
  encoder->time_base = {1, 25};
  encoder->flags |= AV_CODEC_FLAG_QSCALE;
  // Fixed quality at quantiser 3, given in FFmpeg's lambda units; the flag above turns this mode
  // on, and the frame carries the same value.
  encoder->global_quality = FF_QP2LAMBDA * 3;
  picture->quality = encoder->global_quality;
  if (avcodec_open2(encoder.get(), codec, nullptr) < 0) return std::nullopt;
  PacketPtr packet(av_packet_alloc());
  if (!packet || avcodec_send_frame(encoder.get(), picture.get()) < 0 ||
      avcodec_receive_packet(encoder.get(), packet.get()) < 0)
    return std::nullopt;
  CoverPicture cover;
  // Copied out, since the packet frees its data on return.
  cover.jpeg.assign(packet->data, packet->data + packet->size);
  cover.width = frame.width;
  cover.height = frame.height;
  return cover;
}

}  // namespace

std::optional<CoverPicture> coverPicture(const std::filesystem::path& media,
                                         const std::atomic<bool>& cancel) {
  MediaInput input = openMediaInput(media, cancel);
  if (!input.context) return std::nullopt;
  const int stream = videoStream(*input.context);
  if (stream < 0) return std::nullopt;
  PacketPtr packet = keyFramePacket(*input.context, stream, cancel);
  // A cancelled search may still return a key frame it held, hence the second look at the flag.
  if (!packet || cancel) return std::nullopt;
  FramePtr frame = decodeFrame(*input.context->streams[stream], *packet);
  if (!frame) return std::nullopt;
  return encodeJpeg(*frame);
}

}  // namespace sorvik::media
