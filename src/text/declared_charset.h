// The charset a page declares for itself: in its Content-Type header, or in
// a <meta> element near its start. Which of the decoder's two modes a
// declaration selects is charsetForDeclaration's.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>

namespace sorvik {

// How far into a body a <meta> declaration counts, as browsers' pre-scan
// reads it.
inline constexpr std::size_t kCharsetPrescanBytes = 1024;

// The charset parameter of a Content-Type value ("text/html; charset=UTF-8",
// the name in quotes or not, the parameter's name in any case), or
// std::nullopt when there is none.
std::optional<std::string> charsetFromContentType(std::string_view contentType);

// The charset that the first `kCharsetPrescanBytes` of `body` declare: a
// UTF-8 byte-order mark, or else the first <meta charset="…"> or
// <meta http-equiv="Content-Type" content="…; charset=…">, tag and attribute
// names in any case, values quoted or not; comments are skipped.
// std::nullopt when they declare none.
std::optional<std::string> charsetFromPageStart(std::span<const std::uint8_t> body);

// Whether `name` is utf-8 or utf8, in any case, blanks around it ignored.
bool namesUtf8(std::string_view name);

// The decoder's charset name for a declared charset: "UTF-8" when it
// namesUtf8, `fallback` for every other, since the decoder has no mode
// but UTF-8 and GB2312.
std::u16string charsetForDeclaration(std::string_view declared, std::u16string_view fallback);

}  // namespace sorvik
