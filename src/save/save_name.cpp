/*
 * Takes the server's name from the address; a page title, even an empty one, replaces all of it
 * but the extension.
 */
#include "save/save_name.h"

#include "save/file_name.h"
#include "text/url_parts.h"

namespace sorvik {

std::string saveName(const std::optional<std::string>& pageTitle, const std::string& mediaUrl) {
  const std::string serverName = nameBytesToUtf8(percentDecoded(lastPathSegment(mediaUrl)));
  if (pageTitle) return fileNameFromTitle(*pageTitle, wholeExtension(serverName));
  return cleanFileName(serverName);
}

}  // namespace sorvik
