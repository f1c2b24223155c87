#include "save/save_target.h"

#include <sys/stat.h>

#include <map>

#include "save/file_name.h"
#include "save/resume_record.h"

namespace sorvik {

std::optional<SaveTarget> chooseSaveTarget(std::string_view name, bool resume,
                                           const std::function<bool(const std::string&)>& taken,
                                           const std::function<bool(const std::string&)>& continuable) {
  for (int n = 0; n <= kMaxFileNumber; ++n) {
    std::string candidate = numberedFileName(name, n);
    if (taken(candidate)) continue;
    const std::string part = partFileName(candidate);
    if (!taken(part)) return SaveTarget{std::move(candidate), n, false};
    if (resume && (!continuable || continuable(part))) return SaveTarget{std::move(candidate), n, true};
  }
  return std::nullopt;
}

std::optional<std::string> savedFrom(const std::filesystem::path& dir, std::string_view name,
                                     std::string_view url, const std::unordered_set<std::string>*) {
  const auto there = [&](const std::string& file, bool& regular) {
    struct stat info {};
    const bool found = ::lstat((dir / file).c_str(), &info) == 0;
    regular = found && S_ISREG(info.st_mode);
    return found;
  };
  const std::string recorded = addressToRecord(std::string(url));
  for (int n = 0; n <= kMaxFileNumber; ++n) {
    std::string candidate = numberedFileName(name, n);
    bool regular = false, partRegular = false;
    const bool found = there(candidate, regular);
    if (!found && !there(partFileName(candidate), partRegular)) break;
    if (regular && recordedOrigin((dir / candidate).string()) == recorded) return candidate;
  }
  return std::nullopt;
}

}  // namespace sorvik
