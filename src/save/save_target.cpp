/*
 * Picks the name a download is written under, and finds a file already saved from the same
 * address. Both searches walk the numbered names from 0 upwards, so the lowest usable or matching
 * one wins.
 */
#include "save/save_target.h"

#include <sys/stat.h>

#include <map>

#include "save/file_name.h"
#include "save/resume_record.h"

namespace sorvik {

std::optional<SaveTarget> chooseSaveTarget(std::string_view name, bool resume,
                                           const std::function<bool(const std::string&)>& taken,
                                           const std::function<bool(const std::string&)>& continuable) {
  // Still false whenever a free name is taken, as a candidate that sets it true ends the search.
  // With "a.wav" free but "a.wav.part" there and `resume` off, the result is "a (1).wav", number
  // 1, not resumed.
  bool resumes = false;
  auto chosen = firstNumberedName(name, 0, [&](const std::string& candidate) {
    if (taken(candidate)) return NameTry::Pass;
    const std::string part = partFileName(candidate);
    if (!taken(part)) return NameTry::Take;
    resumes = resume && (!continuable || continuable(part));
    return resumes ? NameTry::Take : NameTry::Pass;
  });
  if (!chosen) return std::nullopt;
  return SaveTarget{std::move(chosen->name), chosen->number, resumes};
}

std::optional<std::unordered_set<std::string>> folderNames(const std::filesystem::path& dir) {
  std::error_code error;
  std::unordered_set<std::string> names;
  for (std::filesystem::directory_iterator it(dir, error), end; !error && it != end; it.increment(error))
    names.insert(it->path().filename().string());
  // An error also ends the loop, so without this check a listing cut short would pass for a whole
  // one.
  if (error) return std::nullopt;
  return names;
}

std::optional<std::string> savedFrom(const std::filesystem::path& dir, std::string_view name,
                                     std::string_view url, const std::unordered_set<std::string>* present) {
  const std::string recorded = addressToRecord(std::string(url));
  const auto savedHere = [&](const std::string& file) {
    struct stat info {};
    return ::lstat((dir / file).c_str(), &info) == 0 && S_ISREG(info.st_mode) &&
           recordedOrigin((dir / file).string()) == recorded;
  };
  if (present == nullptr) {
    auto saved = firstNumberedName(name, 0, savedHere);
    if (!saved) return std::nullopt;
    return std::move(saved->name);
  }
  // Sorted by number, so 2 is looked at before 7 whatever the order of the set; only names of this
  // family cost a disk access. The pointers refer into `*present`.
  std::map<int, const std::string*> numbered;  // the folder's names of this name, by number
  for (const std::string& file : *present)
    if (const int n = fileNameNumber(file, name); n >= 0) numbered.emplace(n, &file);
  for (const auto& [n, file] : numbered)
    if (savedHere(*file)) return *file;
  return std::nullopt;
}

}  // namespace sorvik
