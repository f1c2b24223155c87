// The media address scan: the media file's address that a play page carries
// behind the key "worksUrl".
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace sorvik {

// Finds the first "worksUrl" (exact case, anywhere, inside longer words too)
// whose window - the 250 characters from the key's first character on, fewer
// at the end of the text - holds a comma. With that first comma at window
// position c (counting from 1), the media address is window positions 11 to
// c - 2: for `worksUrl:"http://a/b.mp4",` exactly the quoted address.
// std::nullopt when no occurrence has a comma in its window, and also when the
// first comma of the deciding window stands at position 9, 10 or 11, too
// early to leave an address; no later occurrence is looked at then.
std::optional<std::u16string> scanWorksUrl(std::u16string_view text);

}  // namespace sorvik
