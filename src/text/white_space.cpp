#include "text/white_space.h"

namespace sorvik {
namespace {

struct CodePoints {
  char32_t first;
  char32_t last;
};

// ICU's White_Space set as its ranges, read when the program is built
// (make_text_tables.cpp): reading them from ICU at run time took about
// 0.6 ms, before a process could read its first page's title.
constexpr CodePoints kRanges[] = {
#include "text/white_space_ranges.inc"
};

}  // namespace

const WhiteSpace& WhiteSpace::set() {
  static const WhiteSpace blanks;
  return blanks;
}

WhiteSpace::WhiteSpace() {
  static_assert(std::size(kRanges) <= std::tuple_size_v<decltype(m_ranges)>,
                "more White_Space ranges than room");
  for (const CodePoints& range : kRanges) m_ranges[m_count++] = {range.first, range.last};
}

}  // namespace sorvik
