// Where a download is written: never over an existing file, under
// "name.ext.part" until it is complete.
#pragma once

#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include "naming/publish.h"

namespace sorvik::cli {

inline constexpr std::string_view kPartSuffix = ".part";

struct SaveTarget {
  std::string fileName;  // the name the file takes when complete
  bool resume = false;   // its ".part" is there already and is continued
};

// The first of "name", "name (1)", "name (2)"... that can be used. `taken`
// tells whether a file name is in use (on disk, or by another download of
// this run). Without resuming, a name is free when neither it nor its
// ".part" is taken. Resuming, a name whose final file is free but whose
// ".part" is there is continued. std::nullopt when thousands are all taken.
std::optional<SaveTarget> chooseSaveTarget(std::string_view name, bool resume,
                                           const std::function<bool(const std::string&)>& taken);

// Gives a complete ".part" its name (naming/publish.h).
using sorvik::publishPart;

}  // namespace sorvik::cli
