#include "extract/list_page.h"

#include <algorithm>
#include <unordered_set>

#include "extract/html_text.h"
#include "extract/play_page.h"
#include "text/ascii_case.h"
#include "text/url_parts.h"
#include "text/utf.h"

namespace sorvik {
namespace {

constexpr std::size_t kNotFound = std::u16string_view::npos;
// A link's text is a song's name: a link left open to the end of a long
// page is not read past this.
constexpr std::size_t kMaxLinkTextUnits = 4096;

char16_t asciiLower(char16_t c) { return c >= u'A' && c <= u'Z' ? static_cast<char16_t>(c + 32) : c; }

bool isBlank(char16_t c) { return c == u' ' || c == u'\t' || c == u'\n' || c == u'\r' || c == u'\f'; }

bool isAsciiLetter(char16_t c) { return (c >= u'a' && c <= u'z') || (c >= u'A' && c <= u'Z'); }

// Whether `text` holds `lowerWord` at `at`, ASCII letters in any case.
bool startsWithAnyCase(std::u16string_view text, std::size_t at, std::u16string_view lowerWord) {
  if (text.size() - at < lowerWord.size()) return false;
  for (std::size_t k = 0; k < lowerWord.size(); ++k) {
    if (asciiLower(text[at + k]) != lowerWord[k]) return false;
  }
  return true;
}

// One tag of the page, with the two attributes a list is read by.
struct Tag {
  std::u16string name;  // ASCII letters in lower case
  bool closing = false;
  std::u16string_view href;
  std::u16string_view rel;
  std::size_t begin = 0;  // at its '<'
  std::size_t end = 0;    // just after its '>'
};

// Reads the attributes of the tag whose name ends at `at`, up to its '>'.
// false when the page ends first.
bool readAttributes(std::u16string_view page, std::size_t at, Tag& tag) {
  while (at < page.size()) {
    while (at < page.size() && (isBlank(page[at]) || page[at] == u'/')) ++at;
    if (at >= page.size()) return false;
    if (page[at] == u'>') {
      tag.end = at + 1;
      return true;
    }
    const std::size_t nameBegin = at;
    while (at < page.size() && !isBlank(page[at]) && page[at] != u'=' && page[at] != u'>' && page[at] != u'/')
      ++at;
    const std::u16string_view name = page.substr(nameBegin, at - nameBegin);
    while (at < page.size() && isBlank(page[at])) ++at;
    std::u16string_view value;
    if (at < page.size() && page[at] == u'=') {
      ++at;
      while (at < page.size() && isBlank(page[at])) ++at;
      if (at < page.size() && (page[at] == u'"' || page[at] == u'\'')) {
        const std::size_t close = page.find(page[at], at + 1);
        if (close == kNotFound) return false;
        value = page.substr(at + 1, close - at - 1);
        at = close + 1;
      } else {
        const std::size_t valueBegin = at;
        while (at < page.size() && !isBlank(page[at]) && page[at] != u'>') ++at;
        value = page.substr(valueBegin, at - valueBegin);
      }
    }
    // The first of an attribute given twice counts, as in a browser.
    if (tag.href.data() == nullptr && startsWithAnyCase(name, 0, u"href") && name.size() == 4)
      tag.href = value;
    if (tag.rel.data() == nullptr && startsWithAnyCase(name, 0, u"rel") && name.size() == 3) tag.rel = value;
  }
  return false;
}

// Walks the tags of a page in order, past comments and the contents of
// <script> and <style>, whose "<a" are no links.
class TagWalk {
 public:
  explicit TagWalk(std::u16string_view page) : m_page(page) {}

  // The next element tag, std::nullopt at the end of the page.
  std::optional<Tag> next() {
    while (m_at < m_page.size()) {
      const std::size_t open = m_page.find(u'<', m_at);
      if (open == kNotFound || open + 1 >= m_page.size()) break;
      if (m_page.substr(open, 4) == u"<!--") {
        m_at = skipPast(open + 4, u"-->");
        continue;
      }
      const bool closing = m_page[open + 1] == u'/';
      const std::size_t nameBegin = open + (closing ? 2 : 1);
      if (nameBegin >= m_page.size() || !isAsciiLetter(m_page[nameBegin])) {
        // "<!DOCTYPE", "<?xml", or a '<' in text.
        m_at = m_page[open + 1] == u'!' || m_page[open + 1] == u'?' ? skipPast(open, u">") : open + 1;
        continue;
      }
      Tag tag;
      tag.closing = closing;
      tag.begin = open;
      std::size_t at = nameBegin;
      while (at < m_page.size() && !isBlank(m_page[at]) && m_page[at] != u'>' && m_page[at] != u'/') {
        tag.name.push_back(asciiLower(m_page[at]));
        ++at;
      }
      if (!readAttributes(m_page, at, tag)) break;
      m_at = tag.end;
      if (!closing && (tag.name == u"script" || tag.name == u"style")) skipRawText(tag.name);
      return tag;
    }
    m_at = m_page.size();
    return std::nullopt;
  }

 private:
  std::size_t skipPast(std::size_t from, std::u16string_view end) const {
    const std::size_t found = m_page.find(end, from);
    return found == kNotFound ? m_page.size() : found + end.size();
  }

  // To the "</script" or "</style" that ends the element's text.
  void skipRawText(std::u16string_view name) {
    for (std::size_t at = m_page.find(u"</", m_at); at != kNotFound; at = m_page.find(u"</", at + 2)) {
      if (startsWithAnyCase(m_page, at + 2, name)) {
        m_at = at;
        return;
      }
    }
    m_at = m_page.size();
  }

  std::u16string_view m_page;
  std::size_t m_at = 0;
};

bool relSaysNext(std::u16string_view rel) {
  std::size_t at = 0;
  while (at < rel.size()) {
    while (at < rel.size() && isBlank(rel[at])) ++at;
    const std::size_t begin = at;
    while (at < rel.size() && !isBlank(rel[at])) ++at;
    if (at - begin == 4 && startsWithAnyCase(rel, begin, u"next")) return true;
  }
  return false;
}

// Collects the links of one page as its tags go by.
class ListReader {
 public:
  ListReader(std::u16string_view page, std::string_view address)
      : m_page(page), m_address(address), m_host(hostOf(address)) {}

  void tag(const Tag& tag) {
    if (tag.name == u"a") {
      endLink(tag.begin);  // an <a> is never inside another
      if (!tag.closing && tag.href.data() != nullptr) m_open = Open{tag.href, tag.rel, tag.end};
    } else if (tag.name == u"link" && !tag.closing && tag.href.data() != nullptr && relSaysNext(tag.rel)) {
      offerNext(tag.href);
    }
  }

  ListPage finish() {
    endLink(m_page.size());
    return std::move(m_list);
  }

 private:
  struct Open {
    std::u16string_view href;
    std::u16string_view rel;
    std::size_t textBegin;
  };

  static std::string hostOf(std::string_view address) {
    const std::optional<UrlParts> parts = urlParts(address);
    return parts ? parts->host : std::string();
  }

  // The link's address when it is on the page's own host, over http or https.
  std::optional<std::string> onThisHost(std::u16string_view href) const {
    if (m_host.empty()) return std::nullopt;
    std::optional<std::string> address = resolvedAddress(m_address, utf16ToUtf8(decodedReferences(href)));
    if (!address) return std::nullopt;
    const std::optional<UrlParts> parts = urlParts(*address);
    if (!parts || parts->host != m_host || (parts->scheme != "http" && parts->scheme != "https"))
      return std::nullopt;
    return address;
  }

  void offerNext(std::u16string_view href) {
    if (m_list.nextPage) return;
    m_list.nextPage = onThisHost(href);
  }

  void endLink(std::size_t textEnd) {
    if (!m_open) return;
    const Open link = *m_open;
    m_open.reset();
    const std::size_t length = std::min(textEnd - link.textBegin, kMaxLinkTextUnits);
    std::u16string name = readableText(m_page.substr(link.textBegin, length), Tags::Dropped);
    if (name == u"下一页" || relSaysNext(link.rel)) {
      offerNext(link.href);
      return;
    }
    std::optional<std::string> address = onThisHost(link.href);
    if (!address || !isPlayPageAddress(*address) || !m_seen.insert(*address).second) return;
    m_list.songs.push_back({std::move(*address), std::move(name)});
  }

  std::u16string_view m_page;
  std::string_view m_address;
  std::string m_host;
  std::optional<Open> m_open;
  std::unordered_set<std::string> m_seen;
  ListPage m_list;
};

}  // namespace

std::optional<std::string> playPageId(std::string_view address) {
  const std::optional<UrlParts> parts = urlParts(address);
  if (!parts) return std::nullopt;
  constexpr std::string_view kBefore = "/play/id_";
  constexpr std::string_view kAfter = ".html";
  std::string_view path = parts->path;
  if (!path.starts_with(kBefore) || !path.ends_with(kAfter)) return std::nullopt;
  path = path.substr(kBefore.size(), path.size() - kBefore.size() - kAfter.size());
  if (path.empty() || !std::all_of(path.begin(), path.end(), [](char c) { return c >= '0' && c <= '9'; }))
    return std::nullopt;
  return std::string(path);
}

bool isPlayPageAddress(std::string_view address) { return playPageId(address).has_value(); }

ListPage readListPage(std::u16string_view pageSource, std::string_view pageAddress) {
  ListReader reader(pageSource, pageAddress);
  TagWalk walk(pageSource);
  while (const std::optional<Tag> tag = walk.next()) reader.tag(*tag);
  return reader.finish();
}

std::optional<ListPage> listPageOf(const PlayPage& page, std::string_view address) {
  if (page.outcome != PlayPage::Outcome::NoMedia || isPlayPageAddress(address)) return std::nullopt;
  // Relative links are read against where the page came from.
  ListPage list = readListPage(page.pageSource, page.finalAddress.empty() ? address : page.finalAddress);
  if (list.songs.empty()) return std::nullopt;
  return list;
}

std::size_t linkedSongCount(const PlayPage& page, std::string_view address) {
  if (page.outcome != PlayPage::Outcome::NoMedia) return 0;
  const std::string_view base = page.finalAddress.empty() ? address : std::string_view(page.finalAddress);
  const ListPage list = readListPage(page.pageSource, base);
  // The page itself, as asked for and as it came after redirects.
  const std::string asked = pageKey(address);
  const std::string came = pageKey(base);
  return static_cast<std::size_t>(
      std::count_if(list.songs.begin(), list.songs.end(),
                    [&](const ListedSong& song) { return song.address != asked && song.address != came; }));
}

}  // namespace sorvik
