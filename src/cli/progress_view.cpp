#include "cli/progress_view.h"

#include <locale.h>
#include <sys/ioctl.h>
#include <unistd.h>
#include <wchar.h>

#include <algorithm>
#include <cstdint>

#include "cli/shown_text.h"
#include "text/utf.h"

namespace sorvik::cli {
namespace {

constexpr int kDefaultColumns = 80;
constexpr int kWidestName = 32;
// What follows the name on a progress line, at most: "  1023.9 MiB / 1023.9 MiB  100%  1023.9 MiB/s".
constexpr int kFiguresColumns = 44;

// Columns of one character, as the C library's UTF-8 tables have them,
// whatever the locale of the process (which may be "C").
int columnsOf(char32_t character) {
  static const locale_t utf8 = ::newlocale(LC_CTYPE_MASK, "C.UTF-8", static_cast<locale_t>(nullptr));
  if (utf8 == static_cast<locale_t>(nullptr)) return character >= 0x1100 ? 2 : 1;
  const locale_t previous = ::uselocale(utf8);
  const int columns = ::wcwidth(static_cast<wchar_t>(character));
  ::uselocale(previous);
  return columns < 0 ? 1 : columns;
}

int terminalColumns(std::FILE* out) {
  winsize size{};
  if (::ioctl(::fileno(out), TIOCGWINSZ, &size) == 0 && size.ws_col > 0) return size.ws_col;
  return kDefaultColumns;
}

}  // namespace

int textColumns(std::string_view text) {
  int columns = 0;
  for (std::size_t at = 0; at < text.size();) {
    const Utf8Character next = readUtf8(text, at);
    columns += columnsOf(next.character);
    at += next.length;
  }
  return columns;
}

std::string fitToColumns(std::string_view text, int columns) {
  if (textColumns(text) <= columns) return std::string(text);
  int used = 0;
  std::size_t at = 0;
  while (at < text.size()) {
    const Utf8Character next = readUtf8(text, at);
    const int width = columnsOf(next.character);
    if (used + width > columns - 1) break;  // room for the "…"
    used += width;
    at += next.length;
  }
  return std::string(text.substr(0, at)) + (columns > 0 ? "…" : "");
}

std::string progressLine(const DownloadStatus& status, int nameColumns) {
  // A name that fits is padded to its column; a cut one ends in "…".
  const int nameWidth = textColumns(status.fileName);
  const std::string name =
      nameWidth <= nameColumns
          ? status.fileName + std::string(static_cast<std::size_t>(nameColumns - nameWidth), ' ')
          : fitToColumns(status.fileName, nameColumns);
  std::string line = name + "  " + sizeText(static_cast<double>(status.received));
  if (status.total > 0) {
    line += " / " + sizeText(static_cast<double>(status.total));
    const auto percent =
        static_cast<int>(100.0 * static_cast<double>(status.received) / static_cast<double>(status.total));
    line += "  " + std::to_string(std::min(percent, 100)) + "%";
  }
  if (!status.waiting) line += "  " + sizeText(status.bytesPerSecond) + "/s";
  if (status.retry > 0)
    line += "  重试 " + std::to_string(status.retry) + "/" + std::to_string(status.retries) + "：" +
            shownText(status.retryReason);
  return line;
}

std::string audioLine(const AudioStage::Writing& writing) {
  const int percent = std::clamp(static_cast<int>(100 * writing.share), 0, 100);
  return "正在保存音频（" + std::to_string(percent) + "%）：" + shownText(writing.videoName);
}

ProgressView::ProgressView(std::FILE* out, bool terminal, int columns)
    : m_out(out), m_terminal(terminal), m_columns(columns > 0 ? columns : terminalColumns(out)) {}

void ProgressView::followResize() { m_columns = terminalColumns(m_out); }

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

void ProgressView::update(std::span<const DownloadStatus> running, std::span<const SlowPage> reading,
                          std::span<const AudioStage::Writing> audio) {
  if (!m_terminal) return;
  eraseDrawn();
  // Every line one column short of the width: a line that fills the last
  // column wraps on some terminals, and the redraw would go astray.
  const int width = std::max(1, m_columns - 1);
  const int nameColumns = std::clamp(width - kFiguresColumns, 8, kWidestName);
  for (const DownloadStatus& status : running)
    std::fprintf(m_out, "%s\n", fitToColumns(progressLine(status, nameColumns), width).c_str());
  for (const SlowPage& page : reading) {
    const std::string line =
        "正在读取网页（" + std::to_string(page.seconds) + " 秒）：" + shownText(page.address);
    std::fprintf(m_out, "%s\n", fitToColumns(line, width).c_str());
  }
  for (const AudioStage::Writing& writing : audio)
    std::fprintf(m_out, "%s\n", fitToColumns(audioLine(writing), width).c_str());
  m_drawnLines = static_cast<int>(running.size() + reading.size() + audio.size());
  std::fflush(m_out);
}

void ProgressView::clear() {
  eraseDrawn();
  std::fflush(m_out);
}

}  // namespace sorvik::cli
