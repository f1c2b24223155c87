#include "save/save_target.h"

#include <sys/stat.h>

#include "save/resume_record.h"
#include "save/file_name.h"

namespace sorvik {
namespace {

constexpr int kMaxNumber = 9999;

}  // namespace

std::optional<SaveTarget> chooseSaveTarget(std::string_view name, bool resume,
                                           const std::function<bool(const std::string&)>& taken,
                                           const std::function<bool(const std::string&)>& continuable) {
  for (int n = 0; n <= kMaxNumber; ++n) {
    std::string candidate = numberedFileName(name, n);
    if (taken(candidate)) continue;
    const std::string part = candidate + std::string(kPartSuffix);
    if (!taken(part)) return SaveTarget{std::move(candidate), n, false};
    if (resume && (!continuable || continuable(part))) return SaveTarget{std::move(candidate), n, true};
  }
  return std::nullopt;
}

std::optional<std::string> savedFrom(const std::filesystem::path& dir, std::string_view name,
                                     std::string_view url) {
  const auto there = [&](const std::string& file, bool& regular) {
    struct stat info {};
    const bool found = ::lstat((dir / file).c_str(), &info) == 0;
    regular = found && S_ISREG(info.st_mode);
    return found;
  };
  const std::string recorded = addressToRecord(std::string(url));
  for (int n = 0; n <= kMaxNumber; ++n) {
    std::string candidate = numberedFileName(name, n);
    bool regular = false, partRegular = false;
    const bool found = there(candidate, regular);
    if (!found && !there(candidate + std::string(kPartSuffix), partRegular)) break;
    if (regular && recordedOrigin((dir / candidate).string()) == recorded) return candidate;
  }
  return std::nullopt;
}

}  // namespace sorvik
