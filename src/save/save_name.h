// What a media file is saved as: the window's naming, for the command line.
#pragma once

#include <optional>
#include <string>

namespace sorvik {

// The file name for the media at `mediaUrl` (UTF-8) of a play page whose
// title is `pageTitle` (UTF-8): the title with the extension of the server's
// name for the file (a tar archive's whole, wholeExtension), cleaned for the file system; the server's name
// itself (the last segment of the address's path, percent-decoded, read as UTF-8 or GBK) when the page has no
// title.
std::string saveName(const std::optional<std::string>& pageTitle, const std::string& mediaUrl);

}  // namespace sorvik
