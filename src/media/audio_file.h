// The song of a saved media file as an audio file: its audio stream copied
// packet for packet (no re-encoding) into the container that fits its codec,
// tagged with title, singer and the play page's address, with a frame of the
// video as its cover where the container holds one. The media file is
// untrusted: a damaged or hostile one ends with a reason, within bounds.
#pragma once

#include <atomic>
#include <filesystem>
#include <functional>
#include <string>

namespace sorvik::media {

enum class AudioOutcome {
  Saved,
  NoAudio,     // a media file without an audio stream
  NotMedia,    // not a media file this program reads (an HTML page, a picture)
  Unreadable,  // cannot be opened, or damaged or incomplete
  Cancelled,
  WriteFailed,  // the audio file could not be written
};

struct AudioTags {
  std::string title;    // UTF-8; tags left empty are not written
  std::string artist;   // the singer
  std::string comment;  // the play page's address (without user name, password or login options)
};

struct AudioRequest {
  std::filesystem::path media;  // the saved media file
  std::filesystem::path dir;    // where the audio file goes; must exist
  std::string name;             // the file's name before its extension, not yet cleaned
  AudioTags tags;
  // Recorded on the audio file as user.xdg.origin.url and
  // user.xdg.referrer.url (recordOrigin), as on every saved file; neither
  // when both are empty.
  std::string origin;    // the media address
  std::string referrer;  // the play page
  // Told the path of the ".part" before it is made (`made` false; an empty
  // path when that name was taken after all) and once it is made and
  // locked (`made` true); empty: not told.
  std::function<void(const std::filesystem::path& part, bool made)> partNamed;
};

struct AudioResult {
  AudioOutcome outcome = AudioOutcome::Unreadable;
  std::string fileName;  // when saved: the name it took in `dir`
  std::string detail;    // when not: why, in Chinese ("文件不完整")
  bool cover = false;    // a cover picture was attached
};

// Called now and then with the share of the media file read, 0 to 1.
using AudioProgress = std::function<void(double)>;

// Writes the audio of request.media as "<name><ext>" in request.dir, the name
// cleaned by the naming rules and numbered ("name (1).m4a") when it or its
// ".part" is taken; the file is written as "<file>.part" and renamed when
// complete, never over an existing file, and nothing is left when it fails.
// `cancel` is looked at for every packet and inside every read; a set flag
// ends the work within moments as Cancelled.
AudioResult saveAudio(const AudioRequest& request, const std::atomic<bool>& cancel,
                      const AudioProgress& progress = {});

// What a look at the head of a media file found.
struct AudioPresence {
  bool found = false;  // an audio stream saveAudio can copy
  // When none was found: why, as the user reads it: "文件中没有音轨",
  // "这不是媒体文件" (an HTML page, a picture), "无法读取媒体文件：…".
  std::string reason;
};

// Whether `media` is a media file with an audio stream saveAudio can copy,
// and when it is not, why. It reads only the file's head.
AudioPresence findAudio(const std::filesystem::path& media);
inline bool hasAudio(const std::filesystem::path& media) { return findAudio(media).found; }

// The outcome as the user reads it: "已保存音频：name.m4a", "文件中没有音轨",
// "无法读取媒体文件：文件不完整" ...
std::string audioResultText(const AudioResult& result);

}  // namespace sorvik::media
