/*
 * Builds a GBK test page of an exact byte size from Chinese text, using an ICU converter held for
 * the length of one call. The converter first decodes the GB2312 level 1 table into UTF-16, then
 * encodes random runs of those characters into list items. Items are added until the room runs
 * out, spaces fill the gap, and the script with the media address closes the page.
 */
#include "play_page.h"

#include <unicode/ucnv.h>

#include <random>
#include <stdexcept>

namespace sorvik::bench {
namespace {

class Gbk {
 public:
  Gbk() {
    UErrorCode status = U_ZERO_ERROR;
    m_converter = ucnv_open("windows-936-2000", &status);
    if (U_FAILURE(status)) throw std::runtime_error("ICU has no GBK converter");
  }
  ~Gbk() { ucnv_close(m_converter); }
  // A copy would close the same converter twice.
  Gbk(const Gbk&) = delete;
  Gbk& operator=(const Gbk&) = delete;

  std::string encode(std::u16string_view text) const {
    // One UTF-16 unit gives at most two GBK bytes; the extra byte is room for ICU's terminator.
    std::string bytes(2 * text.size() + 1, '\0');
    UErrorCode status = U_ZERO_ERROR;
    const int32_t n = ucnv_fromUChars(m_converter, bytes.data(), static_cast<int32_t>(bytes.size()),
                                      text.data(), static_cast<int32_t>(text.size()), &status);
    if (U_FAILURE(status)) throw std::runtime_error("text without a GBK form");
    bytes.resize(static_cast<std::size_t>(n));
    return bytes;
  }

  // The 3,755 characters of GB2312 level 1 (first byte 0xB0 to 0xD7).
  std::u16string commonChinese() const {
    std::u16string characters;
    for (int first = 0xB0; first <= 0xD7; ++first) {
      for (int second = 0xA1; second <= 0xFE; ++second) {
        // The last row stops at 0xF9, so 40 rows of 94 less 5 give 3,755 characters.
        if (first == 0xD7 && second > 0xF9) break;
        const char pair[2] = {static_cast<char>(first), static_cast<char>(second)};
        UChar unit[4];
        UErrorCode status = U_ZERO_ERROR;
        if (ucnv_toUChars(m_converter, unit, 4, pair, 2, &status) != 1 || U_FAILURE(status))
          throw std::runtime_error("a GB2312 pair without a character");
        characters += unit[0];
      }
    }
    return characters;
  }

 private:
  UConverter* m_converter = nullptr;
};

}  // namespace

std::u16string commonChinese() { return Gbk().commonChinese(); }

std::string makePlayPage(std::size_t size, std::string_view headExtra) {
  const Gbk gbk;
  const std::u16string chinese = gbk.commonChinese();
  // The fixed seed makes the page repeatable.
  std::minstd_rand random(20091001);
  std::uniform_int_distribution<std::size_t> pick(0, chinese.size() - 1);
  // On average 70 characters, or 140 bytes, beside 71 bytes of markup per item.
  std::uniform_int_distribution<int> runLength(0, 140);

  std::string page = "<!DOCTYPE html>\n<html><head><meta charset=\"gbk\">\n<title>" +
                     gbk.encode(u"\u6B4C\u66F2\u89C6\u9891 - Sorvik") + "</title>\n" +
                     std::string(headExtra) + "\n</head><body>\n<ul class=\"list\">\n";
  const std::string tail = "</ul>\n<script>var works = {id:\"1142340998430352635\", worksUrl:\"" +
                           std::string(kMediaAddress) + "\", title:\"" + gbk.encode(u"\u6211\u7684\u6B4C") +
                           "\"};</script>\n</body></html>\n";
  // A long headExtra is refused here too, so the resize below can only grow the page.
  if (size < 4096 || page.size() + tail.size() + 300 > size)
    throw std::invalid_argument("a play page needs at least 4 KiB");

  // Blocks while they leave room for the tail, then spaces up to it.
  for (;;) {
    std::u16string text;
    for (int n = runLength(random); n > 0; --n) text += chinese[pick(random)];
    const std::string block = "<li class=\"item\"><a href=\"/play/id_1142340998430352635.html\">" +
                              gbk.encode(text) + "</a></li>\n";
    // The gap left for spaces is 300 to 650 bytes, as an item has at most 351.
    if (page.size() + block.size() + tail.size() + 300 > size) break;
    page += block;
  }
  page.resize(size - tail.size(), ' ');
  page += tail;
  return page;
}

}  // namespace sorvik::bench
