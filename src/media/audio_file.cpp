/*
 * Copies the audio stream of a media file into an audio file of its own, packet by packet without
 * re-encoding, adding tags and, where the container takes one, a cover. saveAudio opens the input,
 * picks stream and container, claims a free name with a part file, has remux fill it and publishes
 * it only after a complete result. The muxer reaches the disk through writeOut and seekOut, which
 * share the AudioPart; the error kept there tells a disk failure from bad data. The cancel flag is
 * polled between steps and takes precedence over read and muxer errors.
 */
#include "media/audio_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "media/audio_container.h"
#include "media/av_handles.h"
#include "media/cover_picture.h"
#include "media/media_input.h"
#include "save/block_writer.h"
#include "save/file_name.h"
#include "save/file_origin.h"
#include "save/part_file.h"
#include "save/system_text.h"

namespace sorvik::media {
namespace {

constexpr int kBufferBytes = 1 << 16;

AudioResult failure(AudioOutcome outcome, std::string detail = {}) {
  AudioResult result;
  result.outcome = outcome;
  result.detail = std::move(detail);
  return result;
}

// The audio file being written: its ".part" (save/part_file.h), removed
// unless published, and the first write error, for the reason.
struct AudioPart {
  PartFile part;
  NumberedName name;  // the name it takes: numberedFileName(wanted, number)
  std::string wanted;
  // An errno value, 0 while no write has failed.
  int writeError = 0;

  AudioPart(PartFile file, NumberedName chosen, std::string asked)
      : part(std::move(file)), name(std::move(chosen)), wanted(std::move(asked)) {}
  AudioPart(const AudioPart&) = delete;
  AudioPart& operator=(const AudioPart&) = delete;
  // Covers each early return of saveAudio, so the failure paths need no cleanup of their own.
  ~AudioPart() { part.removeIfNamed(); }
  int fd() const { return part.fd(); }
};

struct CreatedPart {
  PartFile part;
  NumberedName name;
};

// Makes the ".part" of the first of "name", "name (1)" ... whose file and
// ".part" are both free, telling `named` of it before and after.
SystemResult<CreatedPart> createPart(const std::filesystem::path& dir, const std::string& name,
                                     const std::function<void(const std::filesystem::path&, bool)>& named) {
  std::optional<PartFile> made;
  int error = EEXIST;  // every name up to the bound taken
  const auto chosen = firstNumberedName(name, 0, [&](const std::string& candidate) {
    // A name whose status cannot be read counts as free here; the create that follows then meets
    // the real error. symlink_status does not follow links, so a dangling link counts as taken.
    std::error_code ignored;
    if (std::filesystem::exists(std::filesystem::symlink_status(dir / candidate, ignored)))
      return NameTry::Pass;
    const std::string partName = partFileName(candidate);
    // Another's ".part" is passed by unnamed: only a name that was free is
    // told before the create.
    if (std::filesystem::exists(std::filesystem::symlink_status(dir / partName, ignored)))
      return NameTry::Pass;
    // Told before the file exists, so that it is never on disk without the listener knowing its
    // path.
    if (named) named(dir / partName, false);
    PartOpening opening = PartFile::create(dir, partName, 0644);
    if (opening.part) {
      made = std::move(opening.part);
      if (named) named(dir / partName, true);
      return NameTry::Take;
    }
    // The empty path takes back the name just told: no file of this call stands there.
    if (named) named({}, false);
    // Busy: another opened it between its create and its lock; it is theirs.
    if (opening.status == PartOpening::Status::Busy || opening.error == EEXIST) return NameTry::Pass;
    // Any other error, such as a directory without write permission, ends the search instead of
    // trying the next number.
    error = opening.error;
    return NameTry::Stop;
  });
  if (!chosen) return SystemError{error};
  return CreatedPart{std::move(*made), *chosen};
}

// Gives the complete file its name, synced first so that the name never
// holds less than the whole file.
SystemResult<std::string> publishAudio(AudioPart& file) {
  if (::fsync(file.fd()) != 0) return SystemError::last();
  Publishing published = file.part.publish(file.wanted, file.name.number);
  if (!published.name) return SystemError{published.error};
  return std::move(*published.name);
}

// The muxer's write callback; opaque is the AudioPart given to avio_alloc_context. libavformat
// expects the byte count or a negative AVERROR. The errno is also kept in the AudioPart, because
// writes are buffered and the failure may surface only in a later muxer call, or in none.
int writeOut(void* opaque, std::uint8_t* data, int size) {
  auto& file = *static_cast<AudioPart*>(opaque);
  const SystemResult<void> written =
      writeAll(file.fd(), {reinterpret_cast<const char*>(data), static_cast<std::size_t>(size)});
  if (written) return size;
  file.writeError = written.error();
  return AVERROR(file.writeError);
}

// Lets a muxer go back and fill in what it learns only at the end, such as the size of an MP4 data
// box. AVSEEK_SIZE asks for the file's size and must not move the position; AVSEEK_FORCE is a hint
// that lseek does not know, so it is masked out.
std::int64_t seekOut(void* opaque, std::int64_t offset, int whence) {
  auto& file = *static_cast<AudioPart*>(opaque);
  if (whence & AVSEEK_SIZE) {
    struct stat status {};
    return ::fstat(file.fd(), &status) == 0 ? status.st_size : AVERROR(errno);
  }
  const off_t position = ::lseek(file.fd(), offset, whence & ~AVSEEK_FORCE);
  return position < 0 ? AVERROR(errno) : position;
}

// avformat_free_context does not free a custom pb, and avio_context_free does not free its buffer,
// so the order is buffer, I/O context, format context. The buffer is taken from pb because
// libavformat may have replaced the one first allocated. Bytes still buffered are dropped, which
// is why remux flushes on success.
struct OutputClose {
  void operator()(AVFormatContext* context) const {
    if (context->pb) {
      av_freep(&context->pb->buffer);
      avio_context_free(&context->pb);
    }
    avformat_free_context(context);
  }
};
using OutputPtr = std::unique_ptr<AVFormatContext, OutputClose>;

// An empty tag is left out rather than written as an empty one. av_dict_set copies key and value,
// so the strings need not outlive the call.
void setTags(AVDictionary** metadata, const AudioTags& tags) {
  if (!tags.title.empty()) av_dict_set(metadata, "title", tags.title.c_str(), 0);
  if (!tags.artist.empty()) av_dict_set(metadata, "artist", tags.artist.c_str(), 0);
  if (!tags.comment.empty()) av_dict_set(metadata, "comment", tags.comment.c_str(), 0);
}

// The cover as the container takes it: a picture stream whose one packet is
// the JPEG (writeCoverPacket), or in Matroska an attachment, which holds it
// itself. The new stream's index, or -1.
int addCover(AVFormatContext& output, const AudioContainer& container, const CoverPicture& cover) {
  AVStream* stream = avformat_new_stream(&output, nullptr);
  if (!stream) return -1;
  if (container.muxer == "matroska") {
    stream->codecpar->codec_type = AVMEDIA_TYPE_ATTACHMENT;
    stream->codecpar->codec_id = AV_CODEC_ID_MJPEG;
    // Must come from libav's allocator, since the codec parameters own and free it. The zeroed
    // padding is required behind extradata but not counted in extradata_size: a JPEG of 40000
    // bytes gives a size of 40000.
    stream->codecpar->extradata =
        static_cast<std::uint8_t*>(av_mallocz(cover.jpeg.size() + AV_INPUT_BUFFER_PADDING_SIZE));
    if (!stream->codecpar->extradata) return -1;
    std::memcpy(stream->codecpar->extradata, cover.jpeg.data(), cover.jpeg.size());
    stream->codecpar->extradata_size = static_cast<int>(cover.jpeg.size());
    av_dict_set(&stream->metadata, "filename", "cover.jpg", 0);
    av_dict_set(&stream->metadata, "mimetype", "image/jpeg", 0);
    return stream->index;
  }
  stream->codecpar->codec_type = AVMEDIA_TYPE_VIDEO;
  stream->codecpar->codec_id = AV_CODEC_ID_MJPEG;
  stream->codecpar->width = cover.width;
  stream->codecpar->height = cover.height;
  // Marks a still picture that belongs to the file, not a video track.
  stream->disposition = AV_DISPOSITION_ATTACHED_PIC;
  stream->time_base = {1, 90'000};
  // The ID3v2 and FLAC writers look this text up in their list of picture types, so its wording
  // has to stay as it is.
  av_dict_set(&stream->metadata, "comment", "Cover (front)", 0);
  return stream->index;
}

// To be called once, after the header is written. The muxer takes over the packet's data, and
// PacketPtr then frees the emptied packet.
bool writeCoverPacket(AVFormatContext& output, int stream, const CoverPicture& cover) {
  PacketPtr packet(av_packet_alloc());
  if (!packet || av_new_packet(packet.get(), static_cast<int>(cover.jpeg.size())) < 0) return false;
  std::memcpy(packet->data, cover.jpeg.data(), cover.jpeg.size());
  packet->stream_index = stream;
  packet->flags |= AV_PKT_FLAG_KEY;
  packet->pts = packet->dts = 0;
  return av_interleaved_write_frame(&output, packet.get()) >= 0;
}

// The reason a write into the muxer failed: the disk's, or the data's.
AudioResult writeFailure(const AudioPart& file, const std::atomic<bool>& cancel) {
  // The order decides what the user is told. A cancel outranks the errors it may have caused; a
  // full disk has set writeError and is reported as WriteFailed; a muxer that refuses a packet
  // with no disk error points to bad input.
  if (cancel) return failure(AudioOutcome::Cancelled);
  if (file.writeError) return failure(AudioOutcome::WriteFailed, systemErrorText(file.writeError));
  return failure(AudioOutcome::Unreadable, "文件已损坏或不完整");
}

// Copies the packets of the stream `audio` of `input` into `output` as its
// stream `target`, up to the end of the input. The failure, or std::nullopt.
std::optional<AudioResult> copyPackets(MediaInput& input, int audio, AVFormatContext& output,
                                       AVStream& target, const AudioPart& file,
                                       const std::atomic<bool>& cancel, const AudioProgress& progress) {
  PacketPtr packet(av_packet_alloc());
  if (!packet) return failure(AudioOutcome::Unreadable, "内存不足");
  AVFormatContext& in = *input.context;
  AVStream& source = *in.streams[audio];
  // Bounds the loop by the input's size, so that a damaged file that keeps yielding packets still
  // ends. Packets of every stream count. With a limit of 1000 there can be 1001 reads: a thousand
  // packets and the end of the file.
  const std::int64_t limit = packetLimit(input.size);
  std::int64_t copied = 0;
  int shownPercent = -1;
  for (std::int64_t read = 0;; ++read) {
    if (cancel) return failure(AudioOutcome::Cancelled);
    if (read > limit) return failure(AudioOutcome::Unreadable, "文件已损坏或不完整");
    const int status = av_read_frame(&in, packet.get());
    if (status == AVERROR_EOF) break;
    if (status < 0) {
      // The flag may have been set while the read was under way; then the cancel is reported, not
      // the read error.
      if (cancel) return failure(AudioOutcome::Cancelled);
      return failure(AudioOutcome::Unreadable, readFailureDetail(status));
    }
    // A short packet is where the file was cut off.
    if (packet->flags & AV_PKT_FLAG_CORRUPT) return failure(AudioOutcome::Unreadable, "文件不完整");
    // Checked although saveAudio discards the other streams: a demuxer may hand out their packets
    // all the same.
    if (packet->stream_index == audio) {
      // The target's time base is read here, after the header, because the muxer may have replaced
      // the one remux proposed. A pts of 44100 in units of 1/44100 becomes 1000 in Matroska's
      // 1/1000.
      av_packet_rescale_ts(packet.get(), source.time_base, target.time_base);
      packet->stream_index = target.index;
      // The byte position in the input means nothing in the output.
      packet->pos = -1;
      if (av_interleaved_write_frame(&output, packet.get()) < 0) return writeFailure(file, cancel);
      ++copied;
    }
    // Releases the packets that were passed over; a written one is already empty, as the muxer
    // took its data.
    av_packet_unref(packet.get());
    if (progress && input.size > 0) {
      // Measured by the position in the input: byte 3000000 of 8000000 is 37, told as 0.37. Only a
      // changed percentage is told, so the callback runs far less often than packets arrive.
      const int percent = static_cast<int>(100 * avio_tell(in.pb) / input.size);
      if (percent != shownPercent) {
        shownPercent = percent;
        progress(std::min(1.0, percent / 100.0));
      }
    }
  }
  // An index that names more packets than the file holds (MP4's): the file
  // ends early, which reads as its end.
  if (source.nb_frames > 0 && copied < source.nb_frames)
    return failure(AudioOutcome::Unreadable, "文件不完整");
  return std::nullopt;
}

// Copies the audio stream `audio` of `input` into the open `file`.
AudioResult remux(const AudioRequest& request, MediaInput& input, int audio, const AudioContainer& container,
                  AudioPart& file, const std::atomic<bool>& cancel, const AudioProgress& progress) {
  AVFormatContext& in = *input.context;
  AVStream& source = *in.streams[audio];
  // Chosen by name, because a file ending in ".part" says nothing about its format. The
  // std::string supplies the terminating zero that a string_view does not promise.
  const AVOutputFormat* format = av_guess_format(std::string(container.muxer).c_str(), nullptr, nullptr);
  AVFormatContext* raw = nullptr;
  if (!format || avformat_alloc_output_context2(&raw, format, nullptr, nullptr) < 0)
    return failure(AudioOutcome::WriteFailed, "内存不足");
  OutputPtr output(raw);
  auto* buffer = static_cast<std::uint8_t*>(av_malloc(kBufferBytes));
  if (!buffer) return failure(AudioOutcome::WriteFailed, "内存不足");
  // From here on the I/O context holds the buffer and OutputClose frees it; if the allocation
  // fails it has no owner yet and is freed by hand. The read callback is null as the file is only
  // written.
  output->pb = avio_alloc_context(buffer, kBufferBytes, 1, &file, nullptr, writeOut, seekOut);
  if (!output->pb) {
    av_free(buffer);
    return failure(AudioOutcome::WriteFailed, "内存不足");
  }
  output->flags |= AVFMT_FLAG_CUSTOM_IO;
  // Keeps libavformat from flushing after each packet, so a disk error can show up several packets
  // late.
  output->flush_packets = 0;

  AVStream* target = avformat_new_stream(output.get(), nullptr);
  if (!target || avcodec_parameters_copy(target->codecpar, source.codecpar) < 0)
    return failure(AudioOutcome::WriteFailed, "内存不足");
  // The tag belongs to the source container and may be invalid in the new one; 0 lets the muxer
  // choose its own.
  target->codecpar->codec_tag = 0;
  target->time_base = source.time_base;
  setTags(&output->metadata, request.tags);

  std::optional<CoverPicture> cover;
  int coverStream = -1;
  if (holdsCover(container)) {
    // All streams must exist before the header is written, so the cover is fetched first. Finding
    // none is no failure: the audio is saved without it. The flag is checked right after, so that
    // a cancel is not taken for a missing cover.
    cover = coverPicture(request.media, cancel);
    if (cancel) return failure(AudioOutcome::Cancelled);
    if (cover) coverStream = addCover(*output, container, *cover);
  }

  AVDictionary* options = nullptr;
  // Asks for ID3v2.3 tags, where the muxer's default is 2.4.
  if (container.muxer == "mp3") av_dict_set(&options, "id3v2_version", "3", 0);
  const int header = avformat_write_header(output.get(), &options);
  av_dict_free(&options);
  if (header < 0) return writeFailure(file, cancel);
  // A Matroska attachment was written with the header and has no packet. For the others the
  // picture goes ahead of the audio; the mp3 muxer would otherwise hold the audio back until it
  // came.
  const bool coverPacket =
      coverStream >= 0 && output->streams[coverStream]->codecpar->codec_type == AVMEDIA_TYPE_VIDEO;
  if (coverPacket && !writeCoverPacket(*output, coverStream, *cover)) return writeFailure(file, cancel);

  if (auto failed = copyPackets(input, audio, *output, *target, file, cancel, progress)) return *failed;
  // Writes out the packets still queued for interleaving and whatever index the format keeps at
  // its end.
  if (av_write_trailer(output.get()) < 0) return writeFailure(file, cancel);
  if (progress) progress(1.0);
  // Pushes the last buffered bytes through writeOut. avio_flush returns nothing, so a disk that
  // fills up only now is noticed through writeError alone; without this check a truncated file
  // would be published.
  avio_flush(output->pb);
  if (file.writeError) return failure(AudioOutcome::WriteFailed, systemErrorText(file.writeError));
  AudioResult saved;
  saved.outcome = AudioOutcome::Saved;
  saved.cover = coverStream >= 0;
  return saved;
}

// The index of the stream libavformat ranks best, with no preference given; negative when there is
// no audio. The const_cast is there because the function takes a non-const context.
int audioStream(const AVFormatContext& context) {
  return av_find_best_stream(const_cast<AVFormatContext*>(&context), AVMEDIA_TYPE_AUDIO, -1, -1, nullptr, 0);
}

}  // namespace

AudioResult saveAudio(const AudioRequest& request, const std::atomic<bool>& cancel,
                      const AudioProgress& progress) {
  // Opened and searched for audio before any output is created, so an unreadable file or one
  // without audio leaves nothing in the directory.
  MediaInput input = openMediaInput(request.media, cancel);
  if (!input.context) return failure(input.failure, input.detail);
  const int audio = audioStream(*input.context);
  if (audio < 0) return failure(AudioOutcome::NoAudio);
  const AudioContainer container = audioContainerFor(input.context->streams[audio]->codecpar->codec_id);

  // The demuxer skips the other streams' data instead of reading it.
  for (unsigned i = 0; i < input.context->nb_streams; ++i)
    if (static_cast<int>(i) != audio) input.context->streams[i]->discard = AVDISCARD_ALL;

  // Needs the container, since the codec decides the extension.
  const std::string wanted = fileNameFromTitle(request.name, container.extension);
  SystemResult<CreatedPart> created = createPart(request.dir, wanted, request.partNamed);
  if (!created) return failure(AudioOutcome::WriteFailed, systemErrorText(created.error()));
  AudioPart file(std::move(created->part), std::move(created->name), wanted);
  // Quietly nothing where the file system keeps no attributes.
  if (!request.origin.empty() || !request.referrer.empty())
    static_cast<void>(recordOrigin(file.fd(), request.origin, request.referrer));
  // The muxer is closed when remux returns, so nothing writes to the file any more once
  // publishAudio syncs it.
  AudioResult result = remux(request, input, audio, container, file, cancel, progress);
  if (result.outcome != AudioOutcome::Saved) return result;
  const auto name = publishAudio(file);
  if (!name) return failure(AudioOutcome::WriteFailed, systemErrorText(name.error()));
  // The name publish reports, not the one picked when the part file was made.
  result.fileName = *name;
  return result;
}

// Only opens the file and looks for a stream, copying no packets: a file cut off near its end can
// count as having audio here and still fail in saveAudio. The flag stays false, so this cannot be
// cancelled.
AudioPresence findAudio(const std::filesystem::path& media) {
  const std::atomic<bool> never{false};
  MediaInput input = openMediaInput(media, never);
  // Not a media file at all: said without "无法读取媒体文件", which would
  // suggest a damaged one.
  if (!input.context && input.failure == AudioOutcome::NotMedia) return {false, input.detail};
  AudioResult none;
  none.outcome = input.context ? AudioOutcome::NoAudio : input.failure;
  none.detail = input.detail;
  if (input.context && audioStream(*input.context) >= 0) return {true, {}};
  return {false, audioResultText(none)};
}

std::string audioResultText(const AudioResult& result) {
  switch (result.outcome) {
    case AudioOutcome::Saved:
      return "已保存音频：" + result.fileName;
    case AudioOutcome::NoAudio:
      return "文件中没有音轨";
    case AudioOutcome::NotMedia:
    case AudioOutcome::Unreadable:
      return "无法读取媒体文件：" + result.detail;
    case AudioOutcome::Cancelled:
      return "已取消保存音频";
    case AudioOutcome::WriteFailed:
      return "无法写入音频文件：" + result.detail;
  }
  // Reached only by a value outside the enum. The switch has no default, so that compilers can
  // warn of an outcome without a text.
  return {};
}

}  // namespace sorvik::media
