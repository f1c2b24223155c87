// The download archive: a plain text file with one line per song saved,
// "sorvik <digits>" (the id of its play page) or "url <address>" (a page
// without such an id), so that a later run skips the songs in it before
// their pages are fetched. Only the file's text: it survives moving,
// renaming and file systems without extended attributes (FAT, phones), and
// any program may read it.
//
// A line is appended whole: one write(2) of the whole line to the file
// opened with O_APPEND, under an open-file-description lock on the file, so
// that two runs appending at once never tear or lose a line. A line of
// another form (a note, a damaged line, a newer program's) is kept as it is
// and ignored; the file is never rewritten.
#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_set>

#include "save/part_file.h"  // FileDescriptor
#include "save/system_result.h"

namespace sorvik {

// An archive is read whole when a run begins: a larger file is refused.
inline constexpr std::size_t kMaxArchiveBytes = 16 * 1024 * 1024;
// A line longer than this is not an entry (but is kept).
inline constexpr std::size_t kMaxArchiveLineBytes = 8 * 1024;

// The entry of a play page with an id, and of another page (its address as
// pageKey writes it, without a user name or password: see archive_entry.h).
std::string sorvikEntry(std::string_view id);
std::string urlEntry(std::string_view address);

// `line` (without its line end; a CR before it is not part of it) as an
// entry: "sorvik " and one or more digits, or "url " and an address with no
// blank or control character in it. std::nullopt for any other line.
std::optional<std::string_view> archiveEntryOf(std::string_view line);

struct ArchiveOpening;

class DownloadArchive {
 public:
  enum class Use {
    Read,        // the file may be missing, and is never written
    ReadAndAdd,  // it must be writable too; a missing one is made by add()
  };

  // Reads the archive at `path` once, under a shared lock: a missing file
  // holds nothing (with ReadAndAdd, its folder must let it be made). Never
  // waits on a FIFO or a device: they are refused, as a file past
  // kMaxArchiveBytes is.
  static ArchiveOpening open(const std::string& path, Use use);

  DownloadArchive(DownloadArchive&&) noexcept = default;
  DownloadArchive& operator=(DownloadArchive&&) noexcept = default;

  bool holds(const std::string& entry) const { return m_entries.contains(entry); }
  std::size_t entries() const { return m_entries.size(); }
  // Lines read that are not entries (empty lines not counted).
  std::size_t ignoredLines() const { return m_ignored; }

  // Appends the line of `entry` (an archiveEntryOf form) once: nothing for an
  // entry held already, read or added. Makes a missing file (mode 0666 less
  // the umask). A file whose last line has no line end gets one first, in
  // the same write. The lock is waited for a second at most; after that the
  // line is written without it (a single O_APPEND write of a short line still
  // lands whole on a local file system).
  SystemResult<void> add(const std::string& entry);

 private:
  explicit DownloadArchive(std::string path) : m_path(std::move(path)) {}
  void readEntries(std::string_view text);

  std::string m_path;
  FileDescriptor m_fd;  // -1 until the file is there and opened for writing
  std::unordered_set<std::string> m_entries;
  std::size_t m_ignored = 0;

  friend struct ArchiveOpening;
};

struct ArchiveOpening {
  enum class Status {
    Opened,    // archive holds it
    Failed,    // error is the errno of the step that failed
    NotAFile,  // a folder, a FIFO, a device
    TooLarge,  // more than kMaxArchiveBytes
  };
  Status status = Status::Failed;
  int error = 0;
  std::optional<DownloadArchive> archive;
};

}  // namespace sorvik
