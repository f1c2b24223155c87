#include "save/download_archive.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdint>
#include <filesystem>
#include <thread>

namespace sorvik {
namespace {

using namespace std::chrono_literals;

constexpr std::string_view kSorvik = "sorvik ";
constexpr std::string_view kUrl = "url ";

// Holds an open-file-description lock on the whole of `fd` while it lives:
// a shared one to read, an exclusive one to write. Waits for another's lock
// at most `patience`, and is then not held (taken() is false).
class FileLock {
 public:
  FileLock(int fd, short type, std::chrono::milliseconds patience) : m_fd(fd) {
    const auto deadline = std::chrono::steady_clock::now() + patience;
    struct flock lock {};
    lock.l_type = type;
    lock.l_whence = SEEK_SET;
    for (;;) {
      if (::fcntl(fd, F_OFD_SETLK, &lock) == 0) {
        m_taken = true;
        return;
      }
      if (errno == EINTR) continue;
      // No locks here (ENOLCK, EINVAL): the file is used without.
      if ((errno != EAGAIN && errno != EACCES) || std::chrono::steady_clock::now() >= deadline) return;
      std::this_thread::sleep_for(5ms);
    }
  }
  ~FileLock() {
    if (!m_taken) return;
    struct flock lock {};
    lock.l_type = F_UNLCK;
    lock.l_whence = SEEK_SET;
    ::fcntl(m_fd, F_OFD_SETLK, &lock);
  }
  FileLock(const FileLock&) = delete;
  FileLock& operator=(const FileLock&) = delete;

 private:
  int m_fd;
  bool m_taken = false;
};

constexpr auto kLockPatience = 1000ms;

bool isBlankOrControl(char c) { return static_cast<unsigned char>(c) <= 0x20 || c == 0x7f; }

// Reads all of `fd`, at most `limit` bytes; `more` tells whether the file
// goes on past the limit.
SystemResult<std::string> readAtMost(int fd, std::size_t limit, bool& more) {
  std::string text(std::min<std::size_t>(limit, 64 * 1024) + 1, '\0');
  std::size_t used = 0;
  for (;;) {
    if (used == text.size()) {
      if (used > limit) break;
      text.resize(std::min(text.size() * 2, limit + 1));
    }
    const ssize_t got = ::read(fd, text.data() + used, text.size() - used);
    if (got < 0 && errno == EINTR) continue;
    if (got < 0) return SystemError::last();
    if (got == 0) break;
    used += static_cast<std::size_t>(got);
  }
  more = used > limit;
  text.resize(std::min(used, limit));
  return text;
}

// The folder that a file at `path` would be made in.
std::string folderOf(const std::string& path) {
  const std::filesystem::path parent = std::filesystem::path(path).parent_path();
  return parent.empty() ? std::string(".") : parent.string();
}

ArchiveOpening failedWith(ArchiveOpening::Status status, int error) { return {status, error, std::nullopt}; }

}  // namespace

std::string sorvikEntry(std::string_view id) { return std::string(kSorvik) + std::string(id); }

std::string urlEntry(std::string_view address) { return std::string(kUrl) + std::string(address); }

std::optional<std::string_view> archiveEntryOf(std::string_view line) {
  if (line.ends_with('\r')) line.remove_suffix(1);
  if (line.size() > kMaxArchiveLineBytes) return std::nullopt;
  if (line.starts_with(kSorvik)) {
    const std::string_view digits = line.substr(kSorvik.size());
    if (digits.empty() ||
        !std::all_of(digits.begin(), digits.end(), [](char c) { return c >= '0' && c <= '9'; }))
      return std::nullopt;
    return line;
  }
  if (line.starts_with(kUrl)) {
    const std::string_view address = line.substr(kUrl.size());
    if (address.empty() || std::any_of(address.begin(), address.end(), isBlankOrControl)) return std::nullopt;
    return line;
  }
  return std::nullopt;
}

ArchiveOpening DownloadArchive::open(const std::string& path, Use use) {
  using Status = ArchiveOpening::Status;
  DownloadArchive archive(path);
  // O_NONBLOCK: a FIFO of that name must not hold the open up.
  FileDescriptor reading(::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOCTTY | O_NONBLOCK));
  if (reading.get() < 0) {
    if (errno != ENOENT) return failedWith(Status::Failed, errno);
    // Made by the first add(): its folder must be there and writable.
    if (use == Use::ReadAndAdd && ::faccessat(AT_FDCWD, folderOf(path).c_str(), W_OK | X_OK, AT_EACCESS) != 0)
      return failedWith(Status::Failed, errno);
    return {Status::Opened, 0, std::move(archive)};
  }
  struct stat info {};
  if (::fstat(reading.get(), &info) != 0) return failedWith(Status::Failed, errno);
  if (!S_ISREG(info.st_mode)) return failedWith(Status::NotAFile, EISDIR);
  if (static_cast<std::uintmax_t>(info.st_size) > kMaxArchiveBytes)
    return failedWith(Status::TooLarge, EFBIG);
  if (use == Use::ReadAndAdd) {
    // Read and write: add() looks at the last byte before it writes.
    archive.m_fd =
        FileDescriptor(::open(path.c_str(), O_RDWR | O_APPEND | O_CLOEXEC | O_NOCTTY | O_NONBLOCK));
    if (archive.m_fd.get() < 0) return failedWith(Status::Failed, errno);
  }
  bool more = false;
  const SystemResult<std::string> text = [&] {
    const FileLock lock(reading.get(), F_RDLCK, kLockPatience);
    return readAtMost(reading.get(), kMaxArchiveBytes, more);
  }();
  if (!text) return failedWith(Status::Failed, text.error());
  if (more) return failedWith(Status::TooLarge, EFBIG);  // it grew while it was read
  archive.readEntries(*text);
  return {Status::Opened, 0, std::move(archive)};
}

void DownloadArchive::readEntries(std::string_view text) {
  while (!text.empty()) {
    const std::size_t end = std::min(text.find('\n'), text.size());
    const std::string_view line = text.substr(0, end);
    text.remove_prefix(std::min(end + 1, text.size()));
    if (line.empty() || line == "\r") continue;
    if (const std::optional<std::string_view> entry = archiveEntryOf(line))
      m_entries.emplace(*entry);
    else
      ++m_ignored;
  }
}

SystemResult<void> DownloadArchive::add(const std::string& entry) {
  if (holds(entry)) return {};
  if (m_fd.get() < 0) {
    m_fd = FileDescriptor(
        ::open(m_path.c_str(), O_RDWR | O_APPEND | O_CREAT | O_CLOEXEC | O_NOCTTY | O_NONBLOCK, 0666));
    if (m_fd.get() < 0) return SystemError::last();
  }
  const FileLock lock(m_fd.get(), F_WRLCK, kLockPatience);
  std::string line = entry + "\n";
  // After a last line without its end (written by hand, or cut by a full
  // disk), this line would run on from it.
  struct stat info {};
  if (::fstat(m_fd.get(), &info) != 0) return SystemError::last();
  if (!S_ISREG(info.st_mode)) return SystemError{EISDIR};  // replaced since the run began
  char last = '\n';
  if (info.st_size > 0 && ::pread(m_fd.get(), &last, 1, info.st_size - 1) != 1) last = '\n';
  if (last != '\n') line.insert(0, "\n");
  ssize_t written = 0;
  do {
    written = ::write(m_fd.get(), line.data(), line.size());
  } while (written < 0 && errno == EINTR);
  if (written < 0) return SystemError::last();
  if (static_cast<std::size_t>(written) != line.size()) {
    // A piece of the line went in: ended here, it is a line of another form,
    // and the next one begins whole.
    // The end's write fails for the same reason, which it tells; a short
    // write of a regular file is most often a full disk.
    const bool ended = ::write(m_fd.get(), "\n", 1) == 1;
    return SystemError{ended ? ENOSPC : errno};
  }
  m_entries.insert(entry);
  return {};
}

}  // namespace sorvik
