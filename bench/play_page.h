// A generated play page for the benchmarks: an HTML page in GBK (made with
// ICU) of Chinese text and markup, whose one media entry stands near its end.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace sorvik::bench {

// The page's play address, as on the site.
inline constexpr std::string_view kPlayPath = "/play/id_1142340998430352635.html";
// The address behind "worksUrl" in every generated page.
inline constexpr std::string_view kMediaAddress = "http://media.sorvik.example/works/1142340998430352635.mp4";

// The 3,755 characters of GB2312 level 1 (first byte 0xB0 to 0xD7), which
// every converter knows: the Chinese text of the generated pages.
std::u16string commonChinese();

// Exactly `size` bytes of GBK (at least 4 KiB): a head with a GBK charset
// declaration and `headExtra` (ASCII, e.g. a script), blocks of list markup
// around runs of common Chinese characters (about 60 % of the bytes in
// pairs), and in the last 200 bytes a script holding the page's only entry
// `worksUrl:"<kMediaAddress>",`. The same bytes on every call.
std::string makePlayPage(std::size_t size, std::string_view headExtra = {});

}  // namespace sorvik::bench
