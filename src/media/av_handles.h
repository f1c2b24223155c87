// Owners for FFmpeg's C objects, each freed by its own library call.
#pragma once

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libavutil/frame.h>
#include <libswscale/swscale.h>
}

#include <memory>

namespace sorvik::media {

// Also closes the file that avformat_open_input opened. The call takes a pointer to the pointer
// and nulls it, which here touches only the deleter's own copy.
struct InputClose {
  void operator()(AVFormatContext* context) const { avformat_close_input(&context); }
};
struct CodecFree {
  void operator()(AVCodecContext* context) const { avcodec_free_context(&context); }
};
// Frees the packet and its reference to the data, so bytes still wanted must be copied or moved
// out before.
struct PacketFree {
  void operator()(AVPacket* packet) const { av_packet_free(&packet); }
};
struct FrameFree {
  void operator()(AVFrame* frame) const { av_frame_free(&frame); }
};
// Unlike the others, this call takes the plain pointer.
struct ScaleFree {
  void operator()(SwsContext* context) const { sws_freeContext(context); }
};

using InputPtr = std::unique_ptr<AVFormatContext, InputClose>;
using CodecPtr = std::unique_ptr<AVCodecContext, CodecFree>;
using PacketPtr = std::unique_ptr<AVPacket, PacketFree>;
using FramePtr = std::unique_ptr<AVFrame, FrameFree>;
using ScalePtr = std::unique_ptr<SwsContext, ScaleFree>;

}  // namespace sorvik::media
