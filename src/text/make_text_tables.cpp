// Run when the program is built: writes ICU's answers that the text code
// reads as constant tables, so that no run pays for asking ICU for them.
//
//   make_text_tables DIR   writes DIR/text/cp936_pairs.inc (the pairs of code
//                          page 936, see cp936_table.h),
//                          DIR/text/white_space_ranges.inc (White_Space) and
//                          DIR/text/invisible_ranges.inc (invisible.h).
#include <unicode/uchar.h>
#include <unicode/ucnv.h>
#include <unicode/uset.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <vector>

#include "text/cp936_table.h"

namespace {

// The code page's pairs: first byte 0x81 to 0xFE, second byte 0x40 to 0xFE
// except 0x7F. Outside these ranges a pair stays U+FFFD without asking ICU
// (ICU reads such bytes as two characters or as an error anyway).
bool isCp936Pair(int first, int second) {
  return first >= 0x81 && first <= 0xFE && second >= 0x40 && second <= 0xFE && second != 0x7F;
}

// ICU's windows-936-2000 is the Windows code page 936 table; glibc's GBK
// lacks some two thousand of its pairs. An unmapped pair is an error rather
// than a substitute character, and stays U+FFFD.
bool readCp936Pairs(sorvik::Cp936PairTable& table) {
  table.fill(u'\uFFFD');
  UErrorCode status = U_ZERO_ERROR;
  icu::LocalUConverterPointer converter(ucnv_open("windows-936-2000", &status));
  if (U_FAILURE(status)) return false;
  ucnv_setToUCallBack(converter.getAlias(), UCNV_TO_U_CALLBACK_STOP, nullptr, nullptr, nullptr, &status);
  if (U_FAILURE(status)) return false;
  for (int first = 0x80; first <= 0xFF; ++first) {
    for (int second = 0x00; second <= 0xFF; ++second) {
      if (!isCp936Pair(first, second)) continue;
      const char pair[2] = {static_cast<char>(first), static_cast<char>(second)};
      UChar units[4];
      status = U_ZERO_ERROR;
      ucnv_reset(converter.getAlias());
      const int32_t count = ucnv_toUChars(converter.getAlias(), units, 4, pair, 2, &status);
      if (U_SUCCESS(status) && count == 1)
        table[sorvik::cp936PairIndex(static_cast<std::uint8_t>(first), static_cast<std::uint8_t>(second))] =
            units[0];
    }
  }
  return true;
}

struct Range {
  UChar32 first = 0;
  UChar32 last = 0;
};

bool readWhiteSpace(std::vector<Range>& ranges) {
  UErrorCode status = U_ZERO_ERROR;
  const USet* set = u_getBinaryPropertySet(UCHAR_WHITE_SPACE, &status);
  if (U_FAILURE(status)) return false;
  for (int32_t i = 0; i < uset_getRangeCount(set); ++i) {
    Range range;
    uset_getItem(set, i, &range.first, &range.last, nullptr, 0, &status);
    if (U_FAILURE(status)) return false;
    ranges.push_back(range);
  }
  return !ranges.empty();
}

// Code points from 0 to U+10FFFF that `has` holds, as ranges.
template <typename Has>
std::vector<Range> rangesOf(Has has) {
  std::vector<Range> ranges;
  for (UChar32 c = 0; c <= 0x10FFFF; ++c) {
    if (!has(c)) continue;
    if (!ranges.empty() && ranges.back().last == c - 1)
      ranges.back().last = c;
    else
      ranges.push_back({c, c});
  }
  return ranges;
}

bool writeRanges(const std::filesystem::path& file, const std::vector<Range>& ranges) {
  std::ofstream out(file);
  for (const Range& range : ranges) out << "{0x" << std::hex << range.first << ", 0x" << range.last << "},\n";
  return static_cast<bool>(out);
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: make_text_tables DIR\n");
    return 2;
  }
  const std::filesystem::path dir = std::filesystem::path(argv[1]) / "text";
  std::filesystem::create_directories(dir);

  sorvik::Cp936PairTable pairs;
  std::vector<Range> blanks;
  if (!readCp936Pairs(pairs) || !readWhiteSpace(blanks)) {
    std::fprintf(stderr, "make_text_tables: ICU lacks windows-936-2000 or White_Space\n");
    return 1;
  }
  std::ofstream pairsOut(dir / "cp936_pairs.inc");
  for (std::size_t i = 0; i < pairs.size(); ++i)
    pairsOut << "0x" << std::hex << static_cast<unsigned>(pairs[i]) << (i % 16 == 15 ? ",\n" : ",");
  // Controls, format characters and the bidirectional controls (invisible.h).
  const std::vector<Range> invisible = rangesOf([](UChar32 c) {
    const auto category = static_cast<UCharCategory>(u_charType(c));
    return category == U_CONTROL_CHAR || category == U_FORMAT_CHAR ||
           u_hasBinaryProperty(c, UCHAR_BIDI_CONTROL);
  });
  const bool written = writeRanges(dir / "white_space_ranges.inc", blanks) &&
                       writeRanges(dir / "invisible_ranges.inc", invisible);
  return pairsOut && written ? 0 : 1;
}
