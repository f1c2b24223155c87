/*
 * Tries numbered names in order until one is unused, asking only the caller's `taken` and creating
 * nothing itself.
 */
#include "cli/save_target.h"

#include "naming/file_name.h"

namespace sorvik::cli {
namespace {

constexpr int kMaxNumber = 9999;

}  // namespace

std::optional<SaveTarget> chooseSaveTarget(std::string_view name, bool resume,
                                           const std::function<bool(const std::string&)>& taken) {
  for (int n = 0; n <= kMaxNumber; ++n) {
    std::string candidate = numberedFileName(name, n);
    if (taken(candidate)) continue;
    const bool partThere = taken(candidate + std::string(kPartSuffix));
    if (!partThere) return SaveTarget{std::move(candidate), false};
    // Without resuming, a leftover part sends the search on to the next number.
    if (resume) return SaveTarget{std::move(candidate), true};
  }
  return std::nullopt;
}

}  // namespace sorvik::cli
