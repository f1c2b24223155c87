#include "cli/progress_view.h"

#include "cli/shown_text.h"

#include <algorithm>
#include <cstdint>

namespace sorvik::cli {
namespace {

// Columns that the UTF-8 character starting at `lead` takes: two for the
// wide characters of CJK text (three- and four-byte sequences, roughly).
int columnsOf(unsigned char lead) { return lead >= 0xE0 ? 2 : 1; }

std::string cutToColumns(const std::string& text, int columns) {
  int used = 0;
  std::size_t i = 0;
  while (i < text.size()) {
    const auto lead = static_cast<unsigned char>(text[i]);
    std::size_t length = lead < 0x80 ? 1 : lead >= 0xF0 ? 4 : lead >= 0xE0 ? 3 : lead >= 0xC0 ? 2 : 1;
    if (used + columnsOf(lead) > columns - 1 && i + length < text.size()) return text.substr(0, i) + "…";
    used += columnsOf(lead);
    i += length;
  }
  return text + std::string(static_cast<std::size_t>(std::max(0, columns - used)), ' ');
}

}  // namespace

std::string sizeText(double bytes) {
  const char* units[] = {"B", "KiB", "MiB", "GiB", "TiB"};
  int unit = 0;
  while (bytes >= 1024 && unit < 4) {
    bytes /= 1024;
    ++unit;
  }
  char text[32];
  std::snprintf(text, sizeof text, unit == 0 ? "%.0f %s" : "%.1f %s", bytes, units[unit]);
  return text;
}

std::string progressLine(const DownloadStatus& status, int nameColumns) {
  std::string line =
      cutToColumns(status.fileName, nameColumns) + "  " + sizeText(static_cast<double>(status.received));
  if (status.total > 0) {
    line += " / " + sizeText(static_cast<double>(status.total));
    const auto percent =
        static_cast<int>(100.0 * static_cast<double>(status.received) / static_cast<double>(status.total));
    line += "  " + std::to_string(std::min(percent, 100)) + "%";
  }
  line += "  " + sizeText(status.bytesPerSecond) + "/s";
  return line;
}

void ProgressView::eraseDrawn() {
  // Up to the first progress line, then clear to the end of the screen.
  if (m_drawnLines > 0) std::fprintf(m_out, "\x1b[%dA\r\x1b[J", m_drawnLines);
  m_drawnLines = 0;
}

void ProgressView::message(const std::string& line) {
  eraseDrawn();
  // Whatever a message holds from a page or a server, it does not steer the terminal.
  std::fprintf(m_out, "%s\n", escapedControls(line).c_str());
  std::fflush(m_out);
}

void ProgressView::update(std::span<const DownloadStatus> running) {
  if (!m_terminal) return;
  eraseDrawn();
  for (const DownloadStatus& status : running) std::fprintf(m_out, "%s\n", progressLine(status, 32).c_str());
  m_drawnLines = static_cast<int>(running.size());
  std::fflush(m_out);
}

void ProgressView::clear() {
  eraseDrawn();
  std::fflush(m_out);
}

}  // namespace sorvik::cli
