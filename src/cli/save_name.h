// What a media file is saved as.
#pragma once

#include <string>

namespace sorvik::cli {

// The file name for the media at `mediaUrl` (UTF-8) of the page `pageSource`.
std::string saveName(const std::u16string& pageSource, const std::string& mediaUrl);

}  // namespace sorvik::cli
