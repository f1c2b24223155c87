#include "naming/publish.h"

#include <fcntl.h>
#include <stdio.h>
#include <unistd.h>

#include <cerrno>

#include "naming/file_name.h"

namespace sorvik {
namespace {

constexpr int kMaxNumber = 9999;

// Renames without replacing: renameat2's RENAME_NOREPLACE, or, on a file
// system without it, a hard link and the removal of the old name.
bool renameNoReplace(const std::filesystem::path& from, const std::filesystem::path& to) {
  if (::renameat2(AT_FDCWD, from.c_str(), AT_FDCWD, to.c_str(), RENAME_NOREPLACE) == 0) return true;
  if (errno != EINVAL && errno != ENOSYS) return false;
  if (::link(from.c_str(), to.c_str()) != 0) return false;
  ::unlink(from.c_str());
  return true;
}

}  // namespace

std::optional<std::string> publishPart(const std::filesystem::path& dir, const std::string& part,
                                       const std::string& fileName, int number) {
  for (int n = number; n <= kMaxNumber; ++n) {
    std::string candidate = numberedFileName(fileName, n);
    if (renameNoReplace(dir / part, dir / candidate)) return candidate;
    if (errno != EEXIST) return std::nullopt;
  }
  errno = EEXIST;
  return std::nullopt;
}

}  // namespace sorvik
