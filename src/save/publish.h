// A complete file's step to its name: from "name.ext.part", or from a file
// without a name (O_TMPFILE) that was written whole.
#pragma once

#include <filesystem>
#include <string>

#include "save/system_result.h"

namespace sorvik {

// Gives the complete `part` (in `dir`) its final name, numberedFileName(
// fileName, number), or the next numbered name when that was taken meanwhile:
// an existing file is never replaced. `fileName` is the name wanted, not a
// numbered one: "song (1).wav" taken gives "song (2).wav". The name it took,
// or the errno of the rename that failed (EEXIST: every name up to
// kMaxFileNumber is taken).
SystemResult<std::string> publishPart(const std::filesystem::path& dir, const std::string& part,
                                      const std::string& fileName, int number = 0);

// Gives the complete file `fd`, made without a name in `dir` (open with
// O_TMPFILE), a name as publishPart does: numberedFileName(fileName,
// number), or the next numbered name when that was taken; never over an
// existing file. The name it took, or the errno of the link that failed;
// EOPNOTSUPP when such a file cannot be linked here (no /proc).
SystemResult<std::string> publishUnnamed(int fd, const std::filesystem::path& dir,
                                         const std::string& fileName, int number = 0);

}  // namespace sorvik
