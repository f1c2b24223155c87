// A complete file's step from "name.ext.part" to its name.
#pragma once

#include <filesystem>
#include <optional>
#include <string>

namespace sorvik {

// Gives the complete `part` (in `dir`) its final name, numberedFileName(
// fileName, number), or the next numbered name when that was taken meanwhile:
// an existing file is never replaced. `fileName` is the name wanted, not a
// numbered one: "song (1).wav" taken gives "song (2).wav". The name it took,
// or std::nullopt (errno set) when the rename failed.
std::optional<std::string> publishPart(const std::filesystem::path& dir, const std::string& part,
                                       const std::string& fileName, int number = 0);

}  // namespace sorvik
