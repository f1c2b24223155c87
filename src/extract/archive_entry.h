// Which line of the download archive (save/download_archive.h) stands for a
// song: one rule for both front ends.
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace sorvik {

// The archive's entry for the song whose play page is `pageAddress`:
// "sorvik <digits>" for a play page's address (playPageId, whatever its
// host, scheme or query), otherwise "url " and the address as pageKey writes
// it, without a user name, password or login options (addressToRecord, the
// rule of the origin attributes). std::nullopt for an address that libcurl
// cannot read, which is never saved.
std::optional<std::string> archiveEntry(std::string_view pageAddress);

}  // namespace sorvik
