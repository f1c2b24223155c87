// A complete file's step from "name.ext.part" to its name.
#pragma once

#include <filesystem>
#include <optional>
#include <string>

namespace sorvik {

// Gives the complete `part` (in `dir`) its final name `fileName`, or the next
// numbered name (numberedFileName) when that was taken meanwhile: an existing
// file is never replaced. The name it took, or std::nullopt (errno set) when
// the rename failed.
std::optional<std::string> publishPart(const std::filesystem::path& dir, const std::string& part,
                                       const std::string& fileName);

}  // namespace sorvik
