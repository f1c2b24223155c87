/*
 * Collects the play pages recorded on a folder's saved files and answers whether an address is
 * among them. Both functions pass addresses through pageKey, and the two must keep doing so, or
 * equal pages would no longer match.
 */
#include "save/recorded_pages.h"

#include <filesystem>
#include <optional>
#include <system_error>

#include "save/file_name.h"
#include "save/file_origin.h"
#include "save/resume_record.h"
#include "text/url_parts.h"

namespace sorvik {

std::unordered_set<std::string> recordedReferrers(const std::string& folder,
                                                  const std::function<bool()>& cancelled) {
  namespace fs = std::filesystem;
  std::unordered_set<std::string> referrers;
  std::error_code error;
  fs::directory_iterator entry(folder, error);
  for (; !error && entry != fs::directory_iterator(); entry.increment(error)) {
    if (cancelled && cancelled()) break;
    std::error_code unreadable;  // one entry that cannot be looked at ends nothing
    if (entry->symlink_status(unreadable).type() != fs::file_type::regular) continue;
    const std::string path = entry->path().string();
    if (path.ends_with(kPartSuffix)) continue;
    const std::optional<std::string> referrer = recordedReferrer(path);
    // An empty referrer stands for no page; kept, it would match every address that
    // addressToRecord reduces to empty.
    if (referrer && !referrer->empty()) referrers.insert(pageKey(*referrer));
  }
  return referrers;
}

bool isRecordedReferrer(const std::unordered_set<std::string>& referrers, std::string_view address) {
  return referrers.contains(pageKey(addressToRecord(std::string(address))));
}

}  // namespace sorvik
