// What sorvik-get shows on standard error while it works. On a terminal, one
// line per running download (name, bytes, percent, speed) redrawn in place
// under the messages; otherwise the messages alone, one plain line each.
#pragma once

#include <cstdio>
#include <span>
#include <string>

#include "cli/download_batch.h"

namespace sorvik::cli {

class ProgressView {
 public:
  ProgressView(std::FILE* out, bool terminal) : m_out(out), m_terminal(terminal) {}

  // A line that stays, printed above the progress lines.
  void message(const std::string& line);
  // Redraws the progress lines; nothing when not on a terminal.
  void update(std::span<const DownloadStatus> running);
  // Takes the progress lines away, before a summary or an exit.
  void clear();

 private:
  void eraseDrawn();

  std::FILE* m_out;
  bool m_terminal;
  int m_drawnLines = 0;
};

// "1.5 MiB", "812 KiB", "17 B".
std::string sizeText(double bytes);
// One progress line: "name  1.5 MiB / 4.0 MiB  37%  2.1 MiB/s", the name cut
// to about `nameColumns` columns (a CJK character counts two).
std::string progressLine(const DownloadStatus& status, int nameColumns);

}  // namespace sorvik::cli
