// A ".part" that one transfer holds while it writes it: its descriptor, the
// lock on it and its resume record, and the step to its final name.
//
// The lock is an open-file-description lock (fcntl F_OFD_SETLK, a write lock
// on the whole file), taken right after the file is opened or made, before
// anything is written or cut. It belongs to the descriptor, not to the
// process: two transfers of one run conflict as two runs do, and it goes
// with the descriptor, on a crash too. A ".part" locked by another is never
// continued, cut, renamed or removed: open() reports it busy and leaves it.
// Where the file system has no such locks (ENOLCK, EINVAL) a ".part" is
// written unlocked.
//
// A PartFile knows the inode it holds: it publishes, and removes, only while
// its name still names that inode, so a ".part" that another program
// replaced under the same name is never taken for it.
#pragma once

#include <sys/types.h>

#include <filesystem>
#include <optional>
#include <string>

#include "save/resume_record.h"
#include "save/system_result.h"

namespace sorvik {

// An owned file descriptor, closed with the object.
class FileDescriptor {
 public:
  FileDescriptor() = default;
  explicit FileDescriptor(int fd) : m_fd(fd) {}
  FileDescriptor(FileDescriptor&& other) noexcept : m_fd(other.release()) {}
  FileDescriptor& operator=(FileDescriptor&& other) noexcept;
  FileDescriptor(const FileDescriptor&) = delete;
  FileDescriptor& operator=(const FileDescriptor&) = delete;
  ~FileDescriptor();

  int get() const { return m_fd; }
  int release();
  // Closes now; fails with close()'s errno when it reported an error.
  SystemResult<void> close();

 private:
  int m_fd = -1;
};

struct PartOpening;
struct Publishing;

class PartFile {
 public:
  PartFile(PartFile&&) noexcept = default;
  PartFile& operator=(PartFile&&) noexcept = default;

  // Makes "dir/name" (never over anything there), with the permissions
  // `mode` less the umask, and locks it.
  static PartOpening create(const std::filesystem::path& dir, const std::string& name, mode_t mode = 0666);
  // Opens the regular file "dir/name" that is there (not through a link),
  // locks it and reads its resume record.
  static PartOpening open(const std::filesystem::path& dir, const std::string& name);
  // Makes a file without a name in `dir` (O_TMPFILE), locked, to be
  // published with publishUnnamed(); EOPNOTSUPP and the like where the
  // folder's file system cannot make one.
  static PartOpening createUnnamed(const std::filesystem::path& dir);

  int fd() const { return m_fd.get(); }
  const std::string& name() const { return m_name; }  // empty for a file without a name
  bool created() const { return m_created; }          // made by this object, not found there
  // The record the file had when it was opened, or the last one written.
  const std::optional<ResumeRecord>& record() const { return m_record; }
  // The size of the file.
  SystemResult<off_t> size() const;

  // Writes the record (resume_record.h); fails when the file system keeps
  // no user attributes.
  SystemResult<void> writeRecord(const ResumeRecord& record);
  // Marks the file complete (recordSaved): its origin and page, no validators.
  void recordComplete(const std::string& origin, const std::string& referrer);
  // Cuts the file to `length` bytes.
  SystemResult<void> truncate(off_t length);
  // Whether "dir/name" still names this file (the same device and inode).
  bool isNamed() const;
  // Removes the name, when it still names this file.
  void removeIfNamed();

  // Gives the complete file its final name, numberedFileName(fileName,
  // number) or the next free one (publish.h), and closes it: a ".part" by a
  // rename while its name still names this file, a file without a name by a
  // link. The file is closed once it has its name; when that fails it stays
  // open and locked, and its name (a ".part") is as it was.
  Publishing publish(const std::string& fileName, int number);

 private:
  PartFile(FileDescriptor fd, std::filesystem::path dir, std::string name, bool created)
      : m_fd(std::move(fd)), m_dir(std::move(dir)), m_name(std::move(name)), m_created(created) {}
  static PartOpening locked(FileDescriptor fd, std::filesystem::path dir, std::string name, bool created);

  FileDescriptor m_fd;
  std::filesystem::path m_dir;
  std::string m_name;
  bool m_created = false;
  dev_t m_device = 0;
  ino_t m_inode = 0;
  std::optional<ResumeRecord> m_record;
};

// How an open or a create of a ".part" went.
struct PartOpening {
  enum class Status {
    Opened,    // `part` holds it, locked
    Busy,      // another transfer holds its lock: left as it is
    NotAFile,  // a folder, a device or another non-regular file of that name
    Failed,    // `error` says why (EEXIST: the name is taken)
  };
  Status status = Status::Failed;
  int error = 0;
  std::optional<PartFile> part;
};

// The result of PartFile::publish.
struct Publishing {
  std::optional<std::string> name;  // the final name taken; std::nullopt when it failed
  int error = 0;                    // errno of the failure
  bool replaced = false;            // the ".part"'s name no longer names this file
  bool closeFailed = false;         // named, then the close failed: the name was removed again
};

}  // namespace sorvik
