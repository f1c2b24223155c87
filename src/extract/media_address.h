// Which media addresses are downloaded, and as which address: one rule for
// the window and for sorvik-get. The media address comes out of a web page,
// so only an absolute http or https address is taken, written the way a
// browser would request it.
#pragma once

#include <string>
#include <string_view>

namespace sorvik {

enum class MediaAddressFault {
  None,
  Empty,             // the scan cut out nothing
  ControlCharacter,  // U+0000-U+001F, U+007F-U+009F, or ill-formed UTF-8
  NotAbsoluteHttp,   // relative, another scheme, no host, or an address libcurl cannot parse
};

struct MediaAddress {
  std::string url;  // the address to request, when fault is None; else empty
  MediaAddressFault fault = MediaAddressFault::None;
};

// Checks `address` (UTF-8, as the scan cut it) and writes it as a browser
// sends it: blanks at either end are dropped, and in the path, the query and
// the fragment every blank, every byte of a character beyond ASCII, and the
// other characters that browsers escape there (" < > ` { } in the path,
// " < > ' in the query) become %XX. A '%' already there stays as it is. The
// scheme (http or https, in any case) must be followed by "//" and a host;
// the host is left to the transfer (a name in Chinese is looked up in its
// IDNA form). A control character anywhere refuses the address: a browser
// would drop some of them silently, which would request another address
// than the page shows.
MediaAddress checkMediaAddress(std::string_view address);

// Why a media address is not downloaded, in plain Chinese (UTF-8); empty for
// MediaAddressFault::None.
std::string_view mediaAddressFaultText(MediaAddressFault fault);

}  // namespace sorvik
