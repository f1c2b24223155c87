// Unicode's White_Space property, for text that is mostly not white space.
#pragma once

#include <array>
#include <cstddef>

namespace sorvik {

// ICU's White_Space set as its ranges, made when the program is built, so
// that most characters are settled by a compare or two in line, without a
// call into ICU for each (which made reading a long page title twice as
// slow). It says what u_isUWhiteSpace says.
class WhiteSpace {
 public:
  static const WhiteSpace& set();

  bool contains(char32_t c) const {
    if (m_count == 0 || c > m_ranges[m_count - 1].last) return false;  // Chinese text, for one
    for (std::size_t i = 0; i < m_count; ++i) {
      if (c < m_ranges[i].first) return false;
      if (c <= m_ranges[i].last) return true;
    }
    return false;
  }

 private:
  WhiteSpace();

  struct Range {
    char32_t first = 0;
    char32_t last = 0;
  };
  // Unicode 15 has ten ranges.
  std::array<Range, 32> m_ranges{};
  std::size_t m_count = 0;
};

inline bool isWhiteSpace(char32_t c) { return WhiteSpace::set().contains(c); }

}  // namespace sorvik
