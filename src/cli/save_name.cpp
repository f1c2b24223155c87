/*
 * Names a download by its page's title, or by its address when the page has none.
 */
#include "cli/save_name.h"

#include "cli/url_parts.h"
#include "extract/page_title.h"
#include "naming/file_name.h"
#include "page/utf.h"

namespace sorvik::cli {

std::string saveName(const std::u16string& pageSource, const std::string& mediaUrl) {
  // Decoded only after the cut, so a %2F does not split the segment.
  const std::string serverName = nameBytesToUtf8(percentDecoded(lastPathSegment(mediaUrl)));
  if (const auto title = pageTitle(pageSource))
    return fileNameFromTitle(utf16ToUtf8(*title), fileExtension(serverName));
  return cleanFileName(serverName);
}

}  // namespace sorvik::cli
