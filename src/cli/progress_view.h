// What sorvik-get shows on standard error while it works. On a terminal, one
// line per running download (name, bytes, percent, speed), one per page
// that has been read for a second or more and one for a song whose audio is
// being written, redrawn in place under the
// messages and fitted to the terminal's width; otherwise the messages alone,
// one plain line each.
#pragma once

#include <cstdio>
#include <span>
#include <string>
#include <string_view>

#include "cli/audio_stage.h"
#include "net/download_batch.h"
#include "save/size_text.h"  // sizeText, for the sizes of a progress line

namespace sorvik::cli {

// A play page that is taking long to read.
struct SlowPage {
  std::string address;
  int seconds = 0;
};

class ProgressView {
 public:
  // `columns`: the terminal's width; 0 asks the terminal that `out` is.
  ProgressView(std::FILE* out, bool terminal, int columns = 0);

  // A line that stays, printed above the progress lines.
  void message(const std::string& line);
  // Redraws the progress lines; nothing when not on a terminal.
  void update(std::span<const DownloadStatus> running, std::span<const SlowPage> reading = {},
              std::span<const AudioStage::Writing> audio = {});
  // Takes the progress lines away, before a summary or an exit.
  void clear();
  // Asks the terminal for its width again, as after SIGWINCH.
  void followResize();

 private:
  void eraseDrawn();

  std::FILE* m_out;
  bool m_terminal;
  int m_columns;
  int m_drawnLines = 0;
};

// One progress line: "name  1.5 MiB / 4.0 MiB  37%  2.1 MiB/s", the name cut
// to about `nameColumns` columns; after a failed attempt, "  重试 2/3：reason"
// at its end, without the speed while it waits for its next attempt.
std::string progressLine(const DownloadStatus& status, int nameColumns);
// The line of a song whose audio is written: "正在保存音频（37%）：name.mp4".
std::string audioLine(const AudioStage::Writing& writing);
// The columns that UTF-8 `text` takes on a terminal: two for a wide
// character (CJK, full-width forms), none for a combining one, as wcwidth
// counts them.
int textColumns(std::string_view text);
// `text` cut to at most `columns` columns, ending in "…" when it was cut.
std::string fitToColumns(std::string_view text, int columns);

}  // namespace sorvik::cli
