#include "extract/archive_entry.h"

#include "extract/list_page.h"
#include "save/download_archive.h"
#include "save/file_origin.h"
#include "text/url_parts.h"

namespace sorvik {

std::optional<std::string> archiveEntry(std::string_view pageAddress) {
  if (const std::optional<std::string> id = playPageId(pageAddress)) return sorvikEntry(*id);
  const std::string recorded = addressToRecord(std::string(pageAddress));
  if (recorded.empty()) return std::nullopt;
  std::string entry = urlEntry(pageKey(recorded));
  // An address with a blank or a control character in it cannot be a line.
  if (!archiveEntryOf(entry)) return std::nullopt;
  return entry;
}

}  // namespace sorvik
