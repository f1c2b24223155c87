// The title of a play page, the text a saved media file is named after.
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace sorvik {

// The text of the first <title> element of `pageSource` (the tag name in any
// case, attributes allowed), up to the first "</title" after it. Character
// references are decoded: &amp; &lt; &gt; &quot; &apos; &nbsp; (with their
// semicolon) and numeric ones, &#20013; and &#x4E2D;; an unknown or malformed
// one stays as written. A numeric reference above U+FFFF becomes a surrogate
// pair; one to 0, to a surrogate or above U+10FFFF becomes U+FFFD. Runs of
// white space (ASCII and Unicode, U+00A0 and U+3000 among them) become one
// blank, and blanks at either end are dropped.
// std::nullopt when the page has no <title>...</title> or the text comes out
// empty. Only the first <title> is looked at, so the time is linear in the
// length of the page even when "</title" never comes.
std::optional<std::u16string> pageTitle(std::u16string_view pageSource);

}  // namespace sorvik
