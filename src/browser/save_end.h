// How one saving ended: a download, the writing of a completed download's
// audio ("保存音频"), or a song list's run of "下载所选", which is told once
// for all its songs. The download manager reports each one
// (DownloadManager::saveEnded).
#pragma once

#include <QString>

namespace sorvik {

struct SaveEnd {
  enum class Kind { Download, Audio, List };
  enum class Outcome { Saved, Failed, Cancelled };

  Kind kind = Kind::Download;
  Outcome outcome = Outcome::Failed;
  // Saved: the name the file took. Otherwise the download's name (the one
  // it would have had), for the audio the video's.
  QString name;
  QString folder;  // where the file is, or would have been
  QString reason;  // Failed, Cancelled: why, in the user's words
  // A list's run: the songs it saved, and those it could not save.
  int savedSongs = 0;
  int failedSongs = 0;
};

}  // namespace sorvik
