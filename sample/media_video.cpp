/*
 * Encodes generated sound and pictures and muxes them into one file, returned as bytes.
 * makeMediaFile opens up to two Encoders on one Output, writes the header, then keeps filling the
 * frame of whichever stream is behind and passes it to encode, which hands the packets to the
 * muxer. Both encoders are drained before the trailer is written. The muxed bytes land in a
 * MemoryFile or, for fastStart, in a temporary file. check and checked turn FFmpeg's error codes
 * and null pointers into MediaError, and the destructors of Output and Encoder release what was
 * opened by then.
 */
#include "media_video.h"

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libavutil/opt.h>
}

#include <unistd.h>

#include <atomic>
#include <cmath>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <memory>
#include <numbers>
#include <vector>

namespace sorvik::sample {
namespace {

// FFmpeg reports errors as negative numbers. Zero and positive results pass, as
// avformat_write_header may return a positive value on success.
void check(int status, const char* what) {
  if (status < 0) {
    char text[AV_ERROR_MAX_STRING_SIZE] = {};
    av_strerror(status, text, sizeof text);
    throw MediaError(std::string(what) + ": " + text);
  }
}

// Hands the pointer back, so that a call can be wrapped in place. For a missing encoder `what` is
// its name, which gives "libx264: failed".
template <typename T>
T* checked(T* pointer, const char* what) {
  if (!pointer) throw MediaError(std::string(what) + ": failed");
  return pointer;
}

// The file as it is written: a growing buffer the muxer may seek in.
struct MemoryFile {
  std::string bytes;
  std::size_t position = 0;

  // Writes at the current position, which a seek may have moved back: with 100 bytes held and
  // position 4, a write of 4 replaces bytes 4 to 7 and the size stays 100. Past the end the string
  // grows, and a gap is filled with zeros.
  static int write(void* opaque, std::uint8_t* data, int size) {
    auto& file = *static_cast<MemoryFile*>(opaque);
    const auto end = file.position + static_cast<std::size_t>(size);
    if (end > file.bytes.size()) file.bytes.resize(end);
    std::memcpy(file.bytes.data() + file.position, data, static_cast<std::size_t>(size));
    file.position = end;
    return size;
  }
  static std::int64_t seek(void* opaque, std::int64_t offset, int whence) {
    auto& file = *static_cast<MemoryFile*>(opaque);
    // AVSEEK_FORCE may be or-ed into whence and would spoil the comparisons below.
    whence &= ~AVSEEK_FORCE;
    // A question about the size, not a move: the position stays as it is.
    if (whence == AVSEEK_SIZE) return static_cast<std::int64_t>(file.bytes.size());
    std::int64_t base = whence == SEEK_CUR   ? static_cast<std::int64_t>(file.position)
                        : whence == SEEK_END ? static_cast<std::int64_t>(file.bytes.size())
                                             : 0;
    if (base + offset < 0) return AVERROR(EINVAL);
    file.position = static_cast<std::size_t>(base + offset);
    return base + offset;
  }
};

// Owns the muxer context and its I/O. The I/O context keeps a pointer to `file`, so an Output must
// not be moved or copied once attachMemory has run.
struct Output {
  MemoryFile file;
  AVFormatContext* context = nullptr;
  ~Output() {
    if (!context) return;
    if (context->flags & AVFMT_FLAG_CUSTOM_IO) {
      // avio_context_free leaves the buffer alone, so it goes first. It is taken from pb because
      // FFmpeg may have replaced the one that attachMemory allocated.
      av_freep(&context->pb->buffer);
      avio_context_free(&context->pb);
    } else {
      avio_closep(&context->pb);
    }
    avformat_free_context(context);
  }
};

// The muxer writes into output.file.
void attachMemory(Output& output) {
  constexpr int kBuffer = 1 << 16;
  auto* buffer = checked(static_cast<std::uint8_t*>(av_malloc(kBuffer)), "av_malloc");
  output.context->pb =
      avio_alloc_context(buffer, kBuffer, 1, &output.file, nullptr, MemoryFile::write, MemoryFile::seek);
  if (!output.context->pb) {
    av_free(buffer);
    throw MediaError("avio_alloc_context failed");
  }
  // Set only once pb exists: ~Output dereferences pb when it sees this flag. Without the flag it
  // calls avio_closep, which accepts a null pb.
  output.context->flags |= AVFMT_FLAG_CUSTOM_IO;
}

// One stream's codec, its reused frame and its clock. The stream belongs to the muxer context, so
// the destructor leaves it alone.
struct Encoder {
  AVCodecContext* codec = nullptr;
  AVStream* stream = nullptr;
  AVFrame* frame = nullptr;
  std::int64_t next = 0;  // the next frame's pts, in the codec's time base
  ~Encoder() {
    av_frame_free(&frame);
    avcodec_free_context(&codec);
  }
  double nextSeconds() const { return static_cast<double>(next) * av_q2d(codec->time_base); }
};

// Needs encoder.codec allocated and fully set, as avcodec_open2 fixes the settings. The frame
// comes back without a buffer; the caller sets its format and size and then allocates one.
void openEncoder(Encoder& encoder, Output& output, const AVCodec* codec) {
  // Containers such as MP4 keep the codec's setup data in their header, not in the packets. The
  // encoder must know this before it is opened.
  if (output.context->oformat->flags & AVFMT_GLOBALHEADER)
    encoder.codec->flags |= AV_CODEC_FLAG_GLOBAL_HEADER;
  check(avcodec_open2(encoder.codec, codec, nullptr), "avcodec_open2");
  encoder.stream = checked(avformat_new_stream(output.context, nullptr), "avformat_new_stream");
  // Copied after opening, because the encoder produces its extradata then.
  check(avcodec_parameters_from_context(encoder.stream->codecpar, encoder.codec), "parameters");
  encoder.stream->time_base = encoder.codec->time_base;
  encoder.frame = checked(av_frame_alloc(), "av_frame_alloc");
}

void openAudio(Encoder& encoder, Output& output, const MediaRecipe& recipe) {
  const AVCodec* codec =
      checked(avcodec_find_encoder_by_name(recipe.audioEncoder.c_str()), recipe.audioEncoder.c_str());
  encoder.codec = checked(avcodec_alloc_context3(codec), "avcodec_alloc_context3");
  encoder.codec->sample_rate = recipe.sampleRate;
  // The encoder's first listed format, so fillAudio has to handle several.
  encoder.codec->sample_fmt = codec->sample_fmts ? codec->sample_fmts[0] : AV_SAMPLE_FMT_S16;
  av_channel_layout_default(&encoder.codec->ch_layout, 1);
  encoder.codec->bit_rate = 64'000;
  // One tick is one sample, so fillAudio can advance pts by the sample count.
  encoder.codec->time_base = {1, recipe.sampleRate};
  openEncoder(encoder, output, codec);
  // A frame_size of 0 means that the encoder takes any number of samples; 1024 is then used.
  const int samples = encoder.codec->frame_size > 0 ? encoder.codec->frame_size : 1024;
  encoder.frame->nb_samples = samples;
  encoder.frame->format = encoder.codec->sample_fmt;
  encoder.frame->sample_rate = recipe.sampleRate;
  check(av_channel_layout_copy(&encoder.frame->ch_layout, &encoder.codec->ch_layout), "layout");
  check(av_frame_get_buffer(encoder.frame, 0), "av_frame_get_buffer");
}

void openVideo(Encoder& encoder, Output& output, const MediaRecipe& recipe) {
  const AVCodec* codec =
      checked(avcodec_find_encoder_by_name(recipe.videoEncoder.c_str()), recipe.videoEncoder.c_str());
  encoder.codec = checked(avcodec_alloc_context3(codec), "avcodec_alloc_context3");
  encoder.codec->width = recipe.width;
  encoder.codec->height = recipe.height;
  encoder.codec->pix_fmt = AV_PIX_FMT_YUV420P;
  // One tick is one frame, so pts is simply the frame number.
  encoder.codec->time_base = {1, recipe.framesPerSecond};
  encoder.codec->framerate = {recipe.framesPerSecond, 1};
  encoder.codec->gop_size = recipe.keyFrameInterval;
  encoder.codec->bit_rate = recipe.videoBitRate;
  if (recipe.videoEncoder == "libx264") {
    av_opt_set(encoder.codec->priv_data, "preset", "ultrafast", 0);
    // A key frame every keyFrameInterval frames, not only at scene changes.
    av_opt_set(encoder.codec->priv_data, "x264-params", "scenecut=0", 0);
  }
  openEncoder(encoder, output, codec);
  encoder.frame->format = encoder.codec->pix_fmt;
  encoder.frame->width = recipe.width;
  encoder.frame->height = recipe.height;
  check(av_frame_get_buffer(encoder.frame, 0), "av_frame_get_buffer");
}

void fillAudio(Encoder& encoder, const MediaRecipe& recipe) {
  AVFrame& frame = *encoder.frame;
  // The encoder may still hold a reference to the last frame's buffer; this gives the frame a
  // buffer of its own before it is overwritten.
  check(av_frame_make_writable(&frame), "av_frame_make_writable");
  for (int i = 0; i < frame.nb_samples; ++i) {
    // Time runs on from the samples already made, so the wave continues without a jump between
    // frames.
    const double time = static_cast<double>(encoder.next + i) / recipe.sampleRate;
    const float value = recipe.signal
                            ? recipe.signal(time)
                            : 0.5f * static_cast<float>(std::sin(2 * std::numbers::pi * 440 * time));
    // With one channel, packed and planar formats have the same layout in data[0]. The factors
    // stay below the integer limits: a value of 1 gives 32000 of 32767.
    switch (frame.format) {
      case AV_SAMPLE_FMT_FLT:
      case AV_SAMPLE_FMT_FLTP:
        reinterpret_cast<float*>(frame.data[0])[i] = value;
        break;
      case AV_SAMPLE_FMT_S16:
      case AV_SAMPLE_FMT_S16P:
        reinterpret_cast<std::int16_t*>(frame.data[0])[i] = static_cast<std::int16_t>(value * 32'000);
        break;
      case AV_SAMPLE_FMT_S32:
      case AV_SAMPLE_FMT_S32P:
        reinterpret_cast<std::int32_t*>(frame.data[0])[i] = static_cast<std::int32_t>(value * 2.0e9f);
        break;
      default:
        throw MediaError("unexpected sample format");
    }
  }
  frame.pts = encoder.next;
  encoder.next += frame.nb_samples;
}

void fillVideo(Encoder& encoder, bool noisy) {
  AVFrame& frame = *encoder.frame;
  check(av_frame_make_writable(&frame), "av_frame_make_writable");
  // Moves the gradient by 4 levels a frame. The luma is x + y + shift cut to 8 bits: in frame 3,
  // the pixel at x 10, y 20 gets 10 + 20 + 12 = 42.
  const auto shift = static_cast<int>(encoder.next * 4);
  // A xorshift generator seeded by the frame number, so the same recipe gives the same noise. The
  // + 1 keeps frame 0 from starting at zero, a state xorshift never leaves.
  std::uint32_t noise = static_cast<std::uint32_t>(encoder.next) * 2654435761u + 1;
  for (int y = 0; y < frame.height; ++y)
    for (int x = 0; x < frame.width; ++x) {
      noise ^= noise << 13;
      noise ^= noise >> 17;
      noise ^= noise << 5;
      frame.data[0][y * frame.linesize[0] + x] =
          static_cast<std::uint8_t>(noisy ? noise >> 24 : static_cast<std::uint32_t>(x + y + shift));
    }
  // The chroma planes of YUV420P have half the width and height. Rows are found by linesize, which
  // may be larger than the width.
  for (int plane = 1; plane < 3; ++plane)
    for (int y = 0; y < frame.height / 2; ++y)
      std::memset(frame.data[plane] + y * frame.linesize[plane],
                  static_cast<std::uint8_t>(64 * plane + shift), static_cast<std::size_t>(frame.width / 2));
  frame.pts = encoder.next++;
}

// Sends a frame (nullptr: the end) and writes the packets it gives.
void encode(Encoder& encoder, Output& output, const AVFrame* frame) {
  check(avcodec_send_frame(encoder.codec, frame), "avcodec_send_frame");
  std::unique_ptr<AVPacket, void (*)(AVPacket*)> packet(av_packet_alloc(),
                                                        [](AVPacket* p) { av_packet_free(&p); });
  // Reads until the encoder wants more input (EAGAIN) or is drained (EOF). Emptying it each time
  // leaves it ready to accept the next frame.
  for (;;) {
    const int status = avcodec_receive_packet(encoder.codec, packet.get());
    if (status == AVERROR(EAGAIN) || status == AVERROR_EOF) return;
    check(status, "avcodec_receive_packet");
    // avformat_write_header may have changed the stream's time base. With FLV's milliseconds, pts
    // 1024 at 1/44100 becomes 23.
    av_packet_rescale_ts(packet.get(), encoder.codec->time_base, encoder.stream->time_base);
    packet->stream_index = encoder.stream->index;
    // Takes over the packet's data and leaves it blank, so the same packet serves the next round.
    check(av_interleaved_write_frame(output.context, packet.get()), "av_interleaved_write_frame");
  }
}

}  // namespace

std::string makeMediaFile(const MediaRecipe& recipe) {
  // The encoders' statistics are not wanted; a quieter level set elsewhere stays.
  if (av_log_get_level() > AV_LOG_ERROR) av_log_set_level(AV_LOG_ERROR);
  Output output;
  check(avformat_alloc_output_context2(&output.context, nullptr, recipe.muxer.c_str(), nullptr),
        "avformat_alloc_output_context2");
  // The process id and this counter keep the names apart between processes and between calls, also
  // from several threads.
  static std::atomic<int> made{0};
  const std::filesystem::path temporary =
      std::filesystem::temp_directory_path() /
      ("sorvik-media-" + std::to_string(::getpid()) + "-" + std::to_string(++made) + ".mp4");
  AVDictionary* options = nullptr;
  if (recipe.fastStart) {
    check(avio_open(&output.context->pb, temporary.c_str(), AVIO_FLAG_WRITE), "avio_open");
    // The muxer opens the file by this url when it reads it back to move the index.
    output.context->url = checked(av_strdup(temporary.c_str()), "av_strdup");
    av_dict_set(&options, "movflags", "faststart", 0);
  } else {
    attachMemory(output);
  }

  Encoder audio;
  Encoder video;
  if (!recipe.audioEncoder.empty()) openAudio(audio, output, recipe);
  if (!recipe.videoEncoder.empty()) openVideo(video, output, recipe);
  const int header = avformat_write_header(output.context, &options);
  // Freed before the check, so that a failed header does not leak the options.
  av_dict_free(&options);
  check(header, "avformat_write_header");
  for (;;) {
    const bool audioDue = audio.codec && audio.nextSeconds() < recipe.seconds;
    const bool videoDue = video.codec && video.nextSeconds() < recipe.seconds;
    if (!audioDue && !videoDue) break;
    // The stream that is behind goes next, audio on a tie. At 44100 Hz, 1024 samples a frame and
    // 10 pictures a second: audio 0, picture 0, four audio frames, then the picture at 0.1 s.
    // Audio frames are whole, so 2 seconds take 87 of them, 89088 samples instead of 88200.
    if (audioDue && (!videoDue || audio.nextSeconds() <= video.nextSeconds())) {
      fillAudio(audio, recipe);
      encode(audio, output, audio.frame);
    } else {
      fillVideo(video, recipe.noisyPicture);
      encode(video, output, video.frame);
    }
  }
  // Encoders may hold frames back; a null frame makes them give up the rest, which must reach the
  // muxer before the trailer.
  if (audio.codec) encode(audio, output, nullptr);
  if (video.codec) encode(video, output, nullptr);
  check(av_write_trailer(output.context), "av_write_trailer");
  if (!recipe.fastStart) {
    // Pushes what is still in the I/O buffer into output.file before its bytes are moved out.
    avio_flush(output.context->pb);
    return std::move(output.file.bytes);
  }
  // Closing writes out the buffered end of the file before it is read, and sets pb to null, so
  // ~Output has nothing left to close.
  avio_closep(&output.context->pb);
  std::ifstream in(temporary, std::ios::binary);
  std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  std::filesystem::remove(temporary);
  return bytes;
}

}  // namespace sorvik::sample
