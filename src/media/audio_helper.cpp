/*
 * Turns a request about one media file into a frame for a separate helper process, and that
 * process's answer into the result and text the user reads. AudioHelper looks up the program's
 * path once and keeps either the path or the reason it was not found. HelperSession holds a
 * reference to it, so the AudioHelper must outlive the session. Both check and saveSong test
 * found() first, then go through ask, which starts a process when needed and drops it after any
 * end but Answered.
 */
#include "media/audio_helper.h"

#include <sys/stat.h>

#include <array>
#include <cerrno>
#include <cstring>
#include <system_error>
#include <utility>

#include "media/audio_helper_protocol.h"
#include "media/helper_process.h"
#include "save/system_text.h"

namespace sorvik::media {
namespace {

constexpr const char* kHelperName = "sorvik-audio";

// The helper's places, from the program's own path only: the package's
// private folder relative to the installed program, then beside the
// program (the build tree).
std::array<std::filesystem::path, 2> helperPlaces(const std::filesystem::path& program) {
  const std::filesystem::path folder = program.parent_path();
  return {(folder / SORVIK_AUDIO_HELPER_DIR / kHelperName).lexically_normal(), folder / kHelperName};
}

// 0 when the size cannot be read, the same fallback the helper's boundFor uses when its stat
// fails.
std::uint64_t sizeOf(const std::filesystem::path& file) {
  std::error_code error;
  const auto size = std::filesystem::file_size(file, error);
  return error ? 0 : size;
}

// Bounded is tested before the signal, so a helper ended at a bound is reported with that reason
// even if a signal is recorded too. Callers pass an empty answer for a reply that came but cannot
// be used.
std::string endedText(const HelperAnswer& answer) {
  if (answer.end == HelperAnswer::End::Bounded)
    return "无法读取媒体文件：" + std::string(helper::kBoundedDetail);
  if (answer.signal != 0)
    return "无法读取媒体文件：读取它的音频程序意外终止（" + std::string(::strsignal(answer.signal)) + "）";
  return "无法读取媒体文件：读取它的音频程序没有回答";
}

// The helper's Result for a save of `video`, as the user reads it; a saved
// file is taken only where the audio goes, beside the video, and only as a
// file that is there.
SongAudio savedSong(const helper::ReadFrame& answer, const std::filesystem::path& video) {
  SongAudio song;
  const std::string& payload = answer.payload;
  // The payload is outcome (4 bytes), text length (4 bytes), text, then path. The size test must
  // come first, or the subtraction would wrap. With 20 bytes in all, a text length of 12 passes
  // and leaves an empty path; 13 is refused.
  if (answer.kind != helper::Frame::Result || payload.size() < 8 ||
      helper::takeNumber(payload, 4) > payload.size() - 8) {
    song.text = endedText({});
    return song;
  }
  const std::uint32_t outcome = helper::takeNumber(payload, 0);
  const std::uint32_t textLength = helper::takeNumber(payload, 4);
  // Relies on WriteFailed being the last enumerator: 5 is taken as WriteFailed, 6 becomes
  // Unreadable.
  song.outcome = outcome <= static_cast<std::uint32_t>(AudioOutcome::WriteFailed)
                     ? static_cast<AudioOutcome>(outcome)
                     : AudioOutcome::Unreadable;
  song.text = payload.substr(8, textLength);
  song.saved = payload.substr(8 + textLength);
  struct stat info {};
  // The folders are compared as written, without resolving links, so the helper must spell the
  // folder as the request did. lstat does not follow a symbolic link, so a link under the saved
  // name is refused.
  if (song.outcome == AudioOutcome::Saved &&
      (song.saved.parent_path() != video.parent_path() || !song.saved.has_filename() ||
       song.saved.filename() == "." || song.saved.filename() == ".." ||
       ::lstat(song.saved.c_str(), &info) != 0 || !S_ISREG(info.st_mode))) {
    // Resets everything, so that neither the Saved outcome nor the refused path reaches the
    // caller.
    song = SongAudio{};
    song.text = endedText({});
  }
  return song;
}

}  // namespace

const AudioHelper& AudioHelper::get() {
  // Built on the first call; a failed lookup is kept as well and not tried again in this process.
  static const AudioHelper helper;
  return helper;
}

AudioHelper::AudioHelper() {
  std::error_code error;
  const std::filesystem::path program = std::filesystem::read_symlink("/proc/self/exe", error);
  if (error) {
    m_failure = "无法启动音频程序：找不到程序自身的路径（" + systemErrorText(error.value()) + "）";
    return;
  }
  const auto places = helperPlaces(program);
  // An error on one place counts as not there and the next is tried. Only the file's presence is
  // tested here; a program that cannot be started shows up later as Unusable.
  for (const auto& place : places)
    if (std::filesystem::is_regular_file(place, error)) {
      m_program = place;
      return;
    }
  m_failure = "无法启动音频程序：找不到 " + places.front().string();
}

AudioCheck AudioHelper::check(const std::filesystem::path& media, const CancelFlag& cancel) const {
  return HelperSession(*this).check(media, cancel);
}

SongAudio AudioHelper::saveSong(const std::filesystem::path& video, std::string_view pageTitle,
                                std::string_view pageAddress, std::string_view mediaAddress,
                                const CancelFlag& cancel, const AudioProgress& progress) const {
  return HelperSession(*this).saveSong(video, pageTitle, pageAddress, mediaAddress, cancel, progress);
}

HelperSession::HelperSession(const AudioHelper& helper) : m_helper(helper) {}

// Defined here because the header only declares HelperProcess, and unique_ptr needs the full type
// to delete it.
HelperSession::~HelperSession() = default;

void HelperSession::start() {
  // Without a found program this leaves m_process null, and ask dereferences it, so callers of ask
  // must test found() first.
  if (!m_helper.found() || (m_process && m_process->reusable())) return;
  // Assigning alone would construct the new process before destroying the old one.
  m_process.reset();  // its end first: one helper at a time
  m_process = std::make_unique<HelperProcess>(m_helper.program());
}

HelperAnswer HelperSession::ask(const std::string& request, std::uint64_t fileSize, const CancelFlag& cancel,
                                const AudioProgress& progress,
                                std::optional<std::filesystem::path> partFolder) {
  // Compares the whole frame, not just its payload, and refuses before start(), so a kept helper
  // is left untouched.
  if (request.size() > helper::kMaxPayload + 5) {
    // More than a helper reads (a title of megabytes), as an argument list
    // too long was when the request went as arguments.
    HelperAnswer refused;
    refused.end = HelperAnswer::End::Unusable;
    refused.unusable = m_helper.program().string() + "（" + systemErrorText(E2BIG) + "）";
    return refused;
  }
  start();
  HelperAnswer answer = m_process->ask(request, fileSize, cancel, progress, std::move(partFolder));
  // Dropped now rather than at the next request, so an ended helper does not linger in an idle
  // session.
  if (answer.end != HelperAnswer::End::Answered) m_process.reset();
  return answer;
}

AudioCheck HelperSession::check(const std::filesystem::path& media, const CancelFlag& cancel) {
  AudioCheck check;
  if (!m_helper.found()) {
    check.helperFailure = m_helper.failure();
    return check;
  }
  const HelperAnswer answer =
      ask(helper::frame(helper::Frame::Check, helper::fieldsPayload({media.string()})), sizeOf(media), cancel,
          {}, std::nullopt);
  if (answer.end == HelperAnswer::End::Unusable) {
    check.helperFailure = "无法启动音频程序：" + answer.unusable;
    return check;
  }
  // Leaves hasAudio false and both reasons empty; this is how a caller tells a cancel from a file
  // without audio.
  if (answer.end == HelperAnswer::End::Cancelled) return check;
  // The order matters: the frame is only dereferenced once the end is known to be Answered. A
  // frame of another kind, or an empty one, counts as no answer.
  const bool answered = answer.end == HelperAnswer::End::Answered &&
                        answer.answer->kind == helper::Frame::HasAudio && !answer.answer->payload.empty();
  if (!answered) {
    check.noAudio = endedText(answer.end == HelperAnswer::End::Answered ? HelperAnswer{} : answer);
    return check;
  }
  // Only the single byte 1 means yes. Otherwise the first byte is skipped and the rest is the
  // reason.
  check.hasAudio = answer.answer->payload == std::string(1, '\1');
  // The helper's words are shown as plain text; a 0 without words is still
  // a reason to give.
  if (!check.hasAudio)
    check.noAudio = answer.answer->payload.size() > 1 ? answer.answer->payload.substr(1) : "文件中没有音轨";
  return check;
}

SongAudio HelperSession::saveSong(const std::filesystem::path& video, std::string_view pageTitle,
                                  std::string_view pageAddress, std::string_view mediaAddress,
                                  const CancelFlag& cancel, const AudioProgress& progress) {
  SongAudio song;
  if (!m_helper.found()) {
    song.text = m_helper.failure();
    song.helperFailed = true;
    return song;
  }
  const std::string request = helper::frame(
      helper::Frame::Save, helper::fieldsPayload({video.string(), pageTitle, pageAddress, mediaAddress}));
  // The video's folder goes along because the \".part\" is written there; check passes none, as it
  // writes nothing.
  const HelperAnswer answer = ask(request, sizeOf(video), cancel, progress, video.parent_path());
  switch (answer.end) {
    case HelperAnswer::End::Unusable:
      song.text = "无法启动音频程序：" + answer.unusable;
      song.helperFailed = true;
      return song;
    case HelperAnswer::End::Cancelled:
      song.outcome = AudioOutcome::Cancelled;
      song.text = "已取消保存音频";
      return song;
    // Covers failed saves too: the helper's own outcome and text are passed on, and helperFailed
    // stays false because the helper did run.
    case HelperAnswer::End::Answered:
      return savedSong(*answer.answer, video);
    // A bound or a crash: the outcome keeps its default, Unreadable.
    default:
      song.text = endedText(answer);
      return song;
  }
}

}  // namespace sorvik::media
