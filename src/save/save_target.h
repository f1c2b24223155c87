// Where a download is written: never over an existing file, under
// "name.ext.part" until it is complete.
#pragma once

#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_set>

#include "save/file_name.h"
#include "save/publish.h"

namespace sorvik {

struct SaveTarget {
  std::string fileName;  // the name the file takes when complete
  int number = 0;        // fileName is numberedFileName(name, number)
  bool resume = false;   // its ".part" is there already and is continued
};

// The first of "name", "name (1)", "name (2)"... that can be used. `taken`
// tells whether a file name is in use (on disk, or by another download of
// this run). Without resuming, a name is free when neither it nor its
// ".part" is taken. Resuming, a name whose final file is free but whose
// ".part" is there is continued, when `continuable` (if given) says that
// this ".part" may be; one that may not is left as it is and the next name
// tried. std::nullopt when all up to kMaxFileNumber are taken.
std::optional<SaveTarget> chooseSaveTarget(std::string_view name, bool resume,
                                           const std::function<bool(const std::string&)>& taken,
                                           const std::function<bool(const std::string&)>& continuable = {});

// The names in the folder `dir`, read at once; std::nullopt when it cannot
// be listed.
std::optional<std::unordered_set<std::string>> folderNames(const std::filesystem::path& dir);

// The file in `dir` saved from `url` under `name` or one of its numbered
// names, as its recorded origin says; the lowest number when several are.
// Every numbered name counts, whatever numbers are missing in between.
// `present` is the folder's names, read once; without it (a folder that
// cannot be listed) every numbered name is looked up. std::nullopt when
// none was.
std::optional<std::string> savedFrom(const std::filesystem::path& dir, std::string_view name,
                                     std::string_view url, const std::unordered_set<std::string>* present);

// Gives a complete ".part" its name (naming/publish.h).
using sorvik::publishPart;

}  // namespace sorvik
