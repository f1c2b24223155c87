// The text of a piece of HTML as a reader sees it: character references
// decoded, white space collapsed. One rule for a page's title and for the
// text and addresses of its links.
#pragma once

#include <string>
#include <string_view>

namespace sorvik {

// `markup` with its character references decoded: &amp; &lt; &gt; &quot;
// &apos; &nbsp; (with their semicolon) and numeric ones, &#20013; and
// &#x4E2D;; an unknown or malformed one stays as written. A numeric
// reference above U+FFFF becomes a surrogate pair; one to 0, to a surrogate
// or above U+10FFFF becomes U+FFFD.
std::u16string decodedReferences(std::u16string_view markup);

enum class Tags {
  AreText,  // "<b>" is read as the characters it is (a <title> holds no tags)
  Dropped,  // every "<...>" is left out, as a browser shows a link's text
};

// What `markup` reads as: tags kept or dropped, references decoded
// (decodedReferences), every run of white space (ASCII and Unicode, U+00A0
// and U+3000 among them) one blank, none at either end.
std::u16string readableText(std::u16string_view markup, Tags tags);

}  // namespace sorvik
