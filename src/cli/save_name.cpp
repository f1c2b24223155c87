#include "cli/save_name.h"

#include "cli/url_parts.h"

namespace sorvik::cli {

// The server's name for the file, until the window's title naming can be
// shared.
std::string saveName(const std::u16string&, const std::string& mediaUrl) {
  std::string name = lastPathSegment(mediaUrl);
  std::erase_if(name, [](char c) { return c == '/' || c == '\\' || static_cast<unsigned char>(c) < 0x20; });
  if (name.empty() || name == "." || name == "..") name = "media";
  return name;
}

}  // namespace sorvik::cli
