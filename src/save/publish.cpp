#include "save/publish.h"

#include <fcntl.h>
#include <stdio.h>
#include <unistd.h>

#include <cerrno>

#include "save/file_name.h"

namespace sorvik {
namespace {

// Renames without replacing: renameat2's RENAME_NOREPLACE, or, on a file
// system without it, a hard link and the removal of the old name.
SystemResult<void> renameNoReplace(const std::filesystem::path& from, const std::filesystem::path& to) {
  if (::renameat2(AT_FDCWD, from.c_str(), AT_FDCWD, to.c_str(), RENAME_NOREPLACE) == 0) return {};
  if (errno != EINVAL && errno != ENOSYS) return SystemError::last();
  if (::link(from.c_str(), to.c_str()) != 0) return SystemError::last();
  ::unlink(from.c_str());
  return {};
}

// Links the file without a name `fd` as `to`, which must not be there. By
// its /proc/self/fd entry: linkat's AT_EMPTY_PATH needs a capability.
SystemResult<void> linkUnnamed(int fd, const std::filesystem::path& to) {
  const std::string self = "/proc/self/fd/" + std::to_string(fd);
  if (::linkat(AT_FDCWD, self.c_str(), AT_FDCWD, to.c_str(), AT_SYMLINK_FOLLOW) == 0) return {};
  if (errno == ENOENT && ::access("/proc/self/fd", F_OK) != 0) return SystemError{EOPNOTSUPP};
  return SystemError::last();
}

// The first of fileName's numbered names from `number` on that `place`
// (which fails with EEXIST on a name that is there) gives the file.
template <typename Place>
SystemResult<std::string> placeUnderFreeName(const std::string& fileName, int number, Place place) {
  int error = EEXIST;  // every name up to the bound taken
  auto placed = firstNumberedName(fileName, number, [&](const std::string& candidate) {
    const SystemResult<void> done = place(candidate);
    if (done) return NameTry::Take;
    if (done.error() == EEXIST) return NameTry::Pass;
    error = done.error();
    return NameTry::Stop;
  });
  if (!placed) return SystemError{error};
  return std::move(placed->name);
}

}  // namespace

SystemResult<std::string> publishPart(const std::filesystem::path& dir, const std::string& part,
                                      const std::string& fileName, int number) {
  return placeUnderFreeName(fileName, number,
                            [&](const std::string& name) { return renameNoReplace(dir / part, dir / name); });
}

SystemResult<std::string> publishUnnamed(int fd, const std::filesystem::path& dir,
                                         const std::string& fileName, int number) {
  return placeUnderFreeName(fileName, number,
                            [&](const std::string& name) { return linkUnnamed(fd, dir / name); });
}

}  // namespace sorvik
