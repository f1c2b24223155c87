/*
 * Opens or makes a file, locks its descriptor and remembers the inode behind it, so that later
 * steps can tell whether the name still belongs to it. The three ways in hand their new descriptor
 * to locked(), which alone builds a PartFile. The caller then writes through fd(), while
 * writeRecord() and recordComplete() update both the attributes and the copy in m_record.
 * publish() comes last: once the file has its final name the descriptor is closed, which gives up
 * the lock, and isNamed() answers false from then on.
 */
#include "save/part_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <utility>

#include "save/publish.h"

namespace sorvik {

FileDescriptor& FileDescriptor::operator=(FileDescriptor&& other) noexcept {
  // Without this check a self-move would close the descriptor it is meant to keep.
  if (this != &other) {
    static_cast<void>(close());
    m_fd = other.release();
  }
  return *this;
}

FileDescriptor::~FileDescriptor() { static_cast<void>(close()); }

int FileDescriptor::release() { return std::exchange(m_fd, -1); }

SystemResult<void> FileDescriptor::close() {
  // release() empties m_fd before the system call, so a close that fails is not tried again by the
  // destructor on a number that may by then belong to another file.
  if (m_fd >= 0 && ::close(release()) != 0) return SystemError::last();
  return {};
}

namespace {

enum class Lock { Taken, Busy, Unsupported, Failed };

// A write lock on the whole file, held by the open file description.
Lock lockWhole(int fd) {
  // Zeroed, l_start and l_len cover the file from its start to any later end, and l_pid is 0 as
  // F_OFD_SETLK demands.
  struct flock lock {};
  lock.l_type = F_WRLCK;
  lock.l_whence = SEEK_SET;
  for (;;) {
    if (::fcntl(fd, F_OFD_SETLK, &lock) == 0) return Lock::Taken;
    if (errno == EINTR) continue;
    if (errno == EAGAIN || errno == EACCES) return Lock::Busy;
    if (errno == ENOLCK || errno == EINVAL) return Lock::Unsupported;
    return Lock::Failed;
  }
}

PartOpening failed(PartOpening::Status status, int error) { return {status, error, std::nullopt}; }

}  // namespace

// Owns `fd` by value: each early return closes it, and with it drops a lock already taken.
// Lock::Unsupported passes on purpose, so the file is then used unlocked. Device and inode come
// from the descriptor, not the path, which may name another file by now.
PartOpening PartFile::locked(FileDescriptor fd, std::filesystem::path dir, std::string name, bool created) {
  using Status = PartOpening::Status;
  const Lock lock = lockWhole(fd.get());
  if (lock == Lock::Busy) return failed(Status::Busy, EAGAIN);
  if (lock == Lock::Failed) return failed(Status::Failed, errno);
  struct stat info {};
  if (::fstat(fd.get(), &info) != 0) return failed(Status::Failed, errno);
  // A FIFO with a reader opens without ENXIO, so the type is checked here as well; EISDIR stands
  // for every non-regular kind.
  if (!S_ISREG(info.st_mode)) return failed(Status::NotAFile, EISDIR);
  PartFile part(std::move(fd), std::move(dir), std::move(name), created);
  part.m_device = info.st_dev;
  part.m_inode = info.st_ino;
  return {Status::Opened, 0, std::move(part)};
}

PartOpening PartFile::create(const std::filesystem::path& dir, const std::string& name, mode_t mode) {
  FileDescriptor fd(::open((dir / name).c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, mode));
  if (fd.get() < 0) return failed(PartOpening::Status::Failed, errno);
  // Busy only when another opened it between the create and the lock: it
  // is theirs now.
  return locked(std::move(fd), dir, name, true);
}

PartOpening PartFile::open(const std::filesystem::path& dir, const std::string& name) {
  using Status = PartOpening::Status;
  // O_NONBLOCK: a FIFO of that name must not hold the open up.
  FileDescriptor fd(::open((dir / name).c_str(), O_WRONLY | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK));
  if (fd.get() < 0) {
    const int error = errno;
    // EISDIR is a folder, ELOOP a symbolic link refused by O_NOFOLLOW, ENXIO a FIFO that nobody
    // reads.
    const bool notAFile = error == EISDIR || error == ELOOP || error == ENXIO;
    return failed(notAFile ? Status::NotAFile : Status::Failed, error);
  }
  PartOpening opening = locked(std::move(fd), dir, name, false);
  // Read only once the lock step has passed, so a busy file's record is not looked at.
  if (opening.part) opening.part->m_record = readResumeRecord(opening.part->fd());
  return opening;
}

PartOpening PartFile::createUnnamed(const std::filesystem::path& dir) {
  // No O_EXCL here: with O_TMPFILE it would forbid the later link that gives the file its name.
  FileDescriptor fd(::open(dir.c_str(), O_TMPFILE | O_WRONLY | O_CLOEXEC, 0666));
  if (fd.get() < 0) return failed(PartOpening::Status::Failed, errno);
  return locked(std::move(fd), dir, {}, true);
}

SystemResult<off_t> PartFile::size() const {
  struct stat info {};
  if (::fstat(fd(), &info) != 0) return SystemError::last();
  return info.st_size;
}

SystemResult<void> PartFile::writeRecord(const ResumeRecord& record) {
  SystemResult<void> written = writeResumeRecord(fd(), record);
  // A failed write may have changed some attributes already, so the copy is read back from the
  // file.
  m_record = written ? std::optional(record) : readResumeRecord(fd());
  return written;
}

void PartFile::recordComplete(const std::string& origin, const std::string& referrer) {
  recordSaved(fd(), origin, referrer);
  if (m_record) m_record->validators = {};
}

SystemResult<void> PartFile::truncate(off_t length) {
  if (::ftruncate(fd(), length) != 0) return SystemError::last();
  return {};
}

bool PartFile::isNamed() const {
  // Once the descriptor is closed the inode number may be reused, so a match would prove nothing.
  if (m_name.empty() || fd() < 0) return false;
  struct stat info {};
  return ::lstat((m_dir / m_name).c_str(), &info) == 0 && info.st_dev == m_device && info.st_ino == m_inode;
}

void PartFile::removeIfNamed() {
  if (isNamed()) ::unlink((m_dir / m_name).c_str());
}

Publishing PartFile::publish(const std::string& fileName, int number) {
  Publishing result;
  if (!m_name.empty() && !isNamed()) {
    result.error = ENOENT;
    result.replaced = true;
    return result;
  }
  // Renamed or linked while the lock is held: no other transfer can take
  // the ".part" in between.
  const SystemResult<std::string> named = m_name.empty() ? publishUnnamed(fd(), m_dir, fileName, number)
                                                         : publishPart(m_dir, m_name, fileName, number);
  if (!named) {
    result.error = named.error();
    return result;
  }
  if (const SystemResult<void> closed = m_fd.close(); !closed) {
    // Named, ours, and perhaps not whole (a write-back error at the close).
    result.error = closed.error();
    result.closeFailed = true;
    ::unlink((m_dir / *named).c_str());
    return result;
  }
  result.name = *named;
  return result;
}

}  // namespace sorvik
