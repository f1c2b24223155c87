#include "media/media_input.h"

extern "C" {
#include <libavutil/avstring.h>
}

#include <cerrno>
#include <cstring>
#include <fstream>
#include <mutex>
#include <vector>

#include "media/audio_helper_protocol.h"
#include "media/declared_length.h"
#include "media/mp4_claims.h"

namespace sorvik::media {
namespace {

// How much of the file's head the format is guessed from.
constexpr std::size_t kProbeBytes = 1 << 20;
// Demuxers of the containers song videos and songs come in. Playlists and
// other formats that open further files or addresses are not among them.
constexpr const char* kDemuxers = "mov,flv,matroska,mp3,ogg,flac,wav,aac,avi,mpegts,mpeg,asf";
constexpr const char* kMaxStreams = "64";
constexpr const char* kReadBytes = "16384";

int interrupted(void* opaque) { return static_cast<const std::atomic<bool>*>(opaque)->load() ? 1 : 0; }

MediaInput failed(AudioOutcome outcome, std::string detail) {
  MediaInput input;
  input.failure = outcome;
  input.detail = std::move(detail);
  return input;
}

// Why libavformat could not read the file's head (`status`, one of its
// errors): a cancel, an allocation past the helper's bound (a huge index,
// which is not damage), or damage.
MediaInput notRead(int status, const std::atomic<bool>& cancel) {
  if (cancel) return failed(AudioOutcome::Cancelled, "");
  if (status == AVERROR(ENOMEM)) return failed(AudioOutcome::Unreadable, std::string(helper::kBoundedDetail));
  return failed(AudioOutcome::Unreadable, "文件已损坏或不完整");
}

// The first kProbeBytes of the file (fewer when it is shorter), followed by
// the zero padding a probe reads past the end.
struct Head {
  std::vector<unsigned char> bytes = std::vector<unsigned char>(kProbeBytes + AVPROBE_PADDING_SIZE, 0);
  std::size_t size = 0;
  bool readFailed = false;
};

Head readHead(const std::filesystem::path& file) {
  Head head;
  std::ifstream in(file, std::ios::binary);
  in.read(reinterpret_cast<char*>(head.bytes.data()), kProbeBytes);
  head.readFailed = in.bad() || (!in && !in.eof());
  head.size = static_cast<std::size_t>(in.gcount());
  return head;
}

// The demuxer whose probe is sure of the bytes at the file's head, asked of
// 2 KiB, then twice as much up to kProbeBytes, as libavformat itself probes;
// the file name is left out, so that an error page named ".mp4" is not taken
// for one.
const AVInputFormat* probeFormat(Head& head) {
  const std::size_t size = head.size;
  for (std::size_t probed = std::min<std::size_t>(2048, size);; probed = std::min(probed * 2, size)) {
    // The padding after the probed bytes must be zero.
    const unsigned char kept = head.bytes[probed];
    head.bytes[probed] = 0;
    AVProbeData probe{};
    probe.buf = head.bytes.data();
    probe.buf_size = static_cast<int>(probed);
    probe.filename = "";
    int score = AVPROBE_SCORE_RETRY;
    const AVInputFormat* format = av_probe_input_format2(&probe, 1, &score);
    head.bytes[probed] = kept;
    if (format || probed == size) return format;
  }
}

// Whether libavformat gave up building an index it could not allocate: the
// MP4 demuxer then goes on without one (mov_build_index returns nothing), and
// the file would read as one that ends early.
bool indexNotAllocated(AVFormatContext& context) {
  if (!std::string_view(context.iformat->name).starts_with("mov")) return false;
  for (unsigned i = 0; i < context.nb_streams; ++i) {
    AVStream* stream = context.streams[i];
    if (stream->nb_frames > 0 && avformat_index_get_entries_count(stream) == 0) return true;
  }
  return false;
}

// Whether every stream's parameters are known from the header alone.
bool describedByHeader(const AVFormatContext& context) {
  if (context.ctx_flags & AVFMTCTX_NOHEADER) return false;
  for (unsigned i = 0; i < context.nb_streams; ++i) {
    const AVCodecParameters& stream = *context.streams[i]->codecpar;
    if (stream.codec_id == AV_CODEC_ID_NONE) return false;
    if (stream.codec_type == AVMEDIA_TYPE_AUDIO &&
        (stream.sample_rate <= 0 || stream.ch_layout.nb_channels <= 0))
      return false;
    if (stream.codec_type == AVMEDIA_TYPE_VIDEO && (stream.width <= 0 || stream.height <= 0)) return false;
  }
  return context.nb_streams > 0;
}

// libavformat's look at the packets, whose decoders allocate no frame larger
// than kMaxPixels, whatever a hostile header claims.
int findStreamInfo(AVFormatContext& context) {
  std::vector<AVDictionary*> options(context.nb_streams, nullptr);
  for (AVDictionary*& streamOptions : options) av_dict_set_int(&streamOptions, "max_pixels", kMaxPixels, 0);
  const int found = avformat_find_stream_info(&context, options.data());
  for (AVDictionary*& streamOptions : options) av_dict_free(&streamOptions);
  return found;
}

}  // namespace

MediaInput openMediaInput(const std::filesystem::path& file, const std::atomic<bool>& cancel) {
  // FFmpeg's messages quote the file's own text and would reach the terminal
  // unescaped; the outcome says what went wrong instead.
  static std::once_flag quiet;
  std::call_once(quiet, [] { av_log_set_level(AV_LOG_QUIET); });
  std::error_code error;
  const auto size = std::filesystem::file_size(file, error);
  if (error) return failed(AudioOutcome::Unreadable, "无法打开文件（" + error.message() + "）");
  Head head = readHead(file);
  if (head.readFailed) return failed(AudioOutcome::Unreadable, "无法读取文件");
  const AVInputFormat* format = probeFormat(head);
  if (!format || av_match_list(format->name, kDemuxers, ',') <= 0)
    return failed(AudioOutcome::NotMedia, "这不是媒体文件");
  // Matroska reads a file cut off as one that ends there; its header says
  // how long the file is.
  const auto declared = declaredLength(std::span(head.bytes.data(), head.size));
  if (declared && *declared > size) return failed(AudioOutcome::Unreadable, "文件不完整");
  // An MP4 whose tables claim more than its bytes can hold would have
  // libavformat build an index of that size before any packet is read.
  if (std::string_view(format->name).starts_with("mov") && mp4ClaimsTooMuch(file, size))
    return failed(AudioOutcome::Unreadable, std::string(helper::kBoundedDetail));

  AVFormatContext* raw = avformat_alloc_context();
  if (!raw) return failed(AudioOutcome::Unreadable, "内存不足");
  raw->interrupt_callback = {interrupted, const_cast<std::atomic<bool>*>(&cancel)};
  AVDictionary* options = nullptr;
  av_dict_set(&options, "format_whitelist", kDemuxers, 0);
  av_dict_set(&options, "protocol_whitelist", "file", 0);
  av_dict_set(&options, "max_streams", kMaxStreams, 0);
  // Reads of 16 KiB: the remux skips the other streams' data, and a read of
  // a whole 32 KiB buffer at every audio packet would read most of a large
  // video anyway; smaller ones cost a system call for every few packets of
  // a video whose frames are small (4 KiB reads: 6,100 of them for a
  // three-minute song at 1 Mbit/s, 32 against 25 ms; its 100 MiB video
  // 19 against 20 ms).
  av_dict_set(&options, "blocksize", kReadBytes, 0);
  // "file:" keeps a name with a colon in it from being read as an address.
  const std::string url = "file:" + std::filesystem::absolute(file).string();
  const int opened = avformat_open_input(&raw, url.c_str(), format, &options);
  av_dict_free(&options);
  if (opened < 0) return notRead(opened, cancel);
  MediaInput input;
  input.context.reset(raw);
  if (indexNotAllocated(*raw)) return failed(AudioOutcome::Unreadable, std::string(helper::kBoundedDetail));
  input.size = static_cast<std::int64_t>(size);
  // Containers with a header that describes the streams (MP4, Matroska)
  // need no look at the packets; the others (FLV, MPEG-TS, raw MP3) do, and
  // libavformat decodes some of every stream for it.
  if (!describedByHeader(*raw)) {
    const int found = findStreamInfo(*raw);
    if (found < 0) return notRead(found, cancel);
  }
  return input;
}

std::int64_t packetLimit(std::int64_t size) { return size + 65'536; }

std::string readFailureDetail(int error) {
  if (error == AVERROR(ENOMEM)) return std::string(helper::kBoundedDetail);
  if (error == AVERROR(EIO)) return "无法读取文件";
  return "文件已损坏或不完整";
}

}  // namespace sorvik::media
