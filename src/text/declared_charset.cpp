/*
 * Finds a declared charset name by two routes, a header value and the start of a page, which share
 * one parser for "charset=" parameters. The page scan walks from one '<' to the next and hands
 * each meta tag to the attribute reader, which moves a shared position forward until the tag ends.
 * Searches run on a lowered copy whose offsets also hold in the original text, from which names
 * are returned with their case kept.
 */
#include "text/declared_charset.h"

#include <algorithm>

#include "text/ascii_case.h"

namespace sorvik {
namespace {

bool isSpace(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f'; }

std::string_view trimmed(std::string_view text) {
  while (!text.empty() && isSpace(text.front())) text.remove_prefix(1);
  while (!text.empty() && isSpace(text.back())) text.remove_suffix(1);
  return text;
}

// The value of "charset=" in a list of parameters, as browsers read a
// Content-Type header or a meta element's content attribute: the first
// "charset" followed (after blanks) by '=', its value up to a quote's end,
// a ';' or a blank.
std::optional<std::string> charsetParameter(std::string_view text) {
  const std::string lower = asciiLowered(text);
  for (std::size_t at = lower.find("charset"); at != std::string::npos; at = lower.find("charset", at + 1)) {
    std::size_t k = at + 7;
    while (k < text.size() && isSpace(text[k])) ++k;
    // A "charset" without '=' does not end the search: in "charset; charset=gbk" the first stops
    // at ';' and the second gives "gbk".
    if (k == text.size() || text[k] != '=') continue;
    ++k;
    while (k < text.size() && isSpace(text[k])) ++k;
    // Nothing follows the '=', and front() below needs at least one character.
    if (k == text.size()) return std::nullopt;
    std::string_view value = text.substr(k);
    if (value.front() == '"' || value.front() == '\'') {
      const auto close = value.find(value.front(), 1);
      if (close == std::string_view::npos) return std::nullopt;
      value = value.substr(1, close - 1);
    } else {
      // When neither ';' nor a blank is found both searches give npos, and substr then takes the
      // rest.
      value = value.substr(0, std::min(value.find(';'), value.find_first_of(" \t\r\n\f")));
    }
    value = trimmed(value);
    if (value.empty()) return std::nullopt;
    return std::string(value);
  }
  return std::nullopt;
}

// Reads one attribute of a tag at `at`, as the pre-scan does: a name up to
// '=', a blank, '/' or '>', and a value quoted or not. False at the tag's end.
struct Attribute {
  std::string name;  // lower case
  std::string value;
};

bool nextAttribute(std::string_view text, std::size_t& at, Attribute& attribute) {
  while (at < text.size() && (isSpace(text[at]) || text[at] == '/')) ++at;
  if (at >= text.size() || text[at] == '>') return false;
  // The caller passes the same object each time and the loops below append, so the last
  // attribute's text must go first.
  attribute = {};
  while (at < text.size() && !isSpace(text[at]) && text[at] != '=' && text[at] != '>' &&
         (text[at] != '/' || attribute.name.empty()))
    attribute.name += asciiLowered(text[at++]);
  while (at < text.size() && isSpace(text[at])) ++at;
  // An attribute without '=' still counts, with an empty value; the blanks after it are already
  // passed.
  if (at >= text.size() || text[at] != '=') return true;
  ++at;
  while (at < text.size() && isSpace(text[at])) ++at;
  if (at < text.size() && (text[at] == '"' || text[at] == '\'')) {
    const char quote = text[at++];
    while (at < text.size() && text[at] != quote) attribute.value += text[at++];
    // Steps over the closing quote. If the quote never closes, this leaves the position one past
    // the end, which is why the end tests use < and >= rather than equality.
    ++at;
  } else {
    while (at < text.size() && !isSpace(text[at]) && text[at] != '>') attribute.value += text[at++];
  }
  return true;
}

// The charset that the <meta> element whose attributes start at `at`
// declares.
std::optional<std::string> metaDeclaration(std::string_view text, std::size_t at) {
  std::optional<std::string> charset;
  std::optional<std::string> content;
  bool contentTypeEquiv = false;
  Attribute attribute;
  while (nextAttribute(text, at, attribute)) {
    // The first charset attribute wins, even when its value is blank.
    if (attribute.name == "charset" && !charset) charset = std::string(trimmed(attribute.value));
    if (attribute.name == "content" && !content) content = attribute.value;
    if (attribute.name == "http-equiv")
      contentTypeEquiv = asciiLowered(trimmed(attribute.value)) == "content-type";
  }
  // Decided only after the whole tag is read, so the order of http-equiv and content does not
  // matter. A blank charset falls through to that pair.
  if (charset && !charset->empty()) return charset;
  if (contentTypeEquiv && content) return charsetParameter(*content);
  return std::nullopt;
}

}  // namespace

std::optional<std::string> charsetFromContentType(std::string_view contentType) {
  const auto semicolon = contentType.find(';');
  if (semicolon == std::string_view::npos) return std::nullopt;
  return charsetParameter(contentType.substr(semicolon + 1));
}

std::optional<std::string> charsetFromPageStart(std::span<const std::uint8_t> body) {
  const std::string_view text(reinterpret_cast<const char*>(body.data()),
                              std::min(body.size(), kCharsetPrescanBytes));
  if (text.starts_with("\xEF\xBB\xBF")) return "UTF-8";
  const std::string lower = asciiLowered(text);
  for (std::size_t at = lower.find('<'); at != std::string::npos; at = lower.find('<', at + 1)) {
    if (lower.compare(at, 4, "<!--") == 0) {
      // Moves to the comment's end, so a meta tag inside it is not seen; an unclosed comment ends
      // the scan.
      at = lower.find("-->", at + 4);
      if (at == std::string::npos) break;
      continue;
    }
    // The name must end after "<meta", so "<metadata" is passed over.
    if (lower.compare(at, 5, "<meta") != 0 || at + 5 >= lower.size() ||
        !(isSpace(lower[at + 5]) || lower[at + 5] == '/'))
      continue;
    if (auto declared = metaDeclaration(text, at + 5)) return declared;
  }
  return std::nullopt;
}

bool namesUtf8(std::string_view name) {
  const std::string lower = asciiLowered(trimmed(name));
  return lower == "utf-8" || lower == "utf8";
}

std::u16string charsetForDeclaration(std::string_view declared, std::u16string_view fallback) {
  return namesUtf8(declared) ? u"UTF-8" : std::u16string(fallback);
}

}  // namespace sorvik
