// The play pages that the files of a folder were saved from, as their
// "user.xdg.referrer.url" records them (file_origin.h): how a list of songs
// tells the songs that are saved already.
#pragma once

#include <functional>
#include <string>
#include <string_view>
#include <unordered_set>

namespace sorvik {

// The referrers recorded on the regular files of `folder` itself (not of
// the folders in it, not through symbolic links), each as pageKey writes
// it. A ".part" is not a saved file and is left out. Empty when the folder
// cannot be read. `cancelled` (when given) is asked before each file; once
// it says so, what was read so far comes back. Reads the disk: never on a
// GUI thread.
std::unordered_set<std::string> recordedReferrers(const std::string& folder,
                                                  const std::function<bool()>& cancelled = {});

// Whether the play page at `address` is one of `referrers`
// (recordedReferrers'): the address as a record keeps it (addressToRecord:
// no user name or password), compared by pageKey.
bool isRecordedReferrer(const std::unordered_set<std::string>& referrers, std::string_view address);

}  // namespace sorvik
