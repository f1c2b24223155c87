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

// scanWorksUrl over a text that arrives in pieces, for a page still being
// fetched: given the text so far after each piece (the key and its window
// may lie across pieces), it looks at each character once and decides as
// soon as the text so far decides, so that what is left at the end is at
// most one window.
class WorksUrlScan {
 public:
  // `textSoFar` begins with the text of every earlier call.
  void update(std::u16string_view textSoFar);
  // What scanWorksUrl(text) gives, for the whole text.
  std::optional<std::u16string> finish(std::u16string_view text) const;

 private:
  std::size_t m_from = 0;  // where a key may start that has not been looked at whole
  bool m_decided = false;
  std::optional<std::u16string> m_found;
};

}  // namespace sorvik
