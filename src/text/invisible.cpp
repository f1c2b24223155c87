#include "text/invisible.h"

#include <algorithm>
#include <iterator>

namespace sorvik {
namespace {

struct CodePoints {
  char32_t first;
  char32_t last;
};

// Read from ICU when the program is built (make_text_tables.cpp), in order.
constexpr CodePoints kRanges[] = {
#include "text/invisible_ranges.inc"
};

}  // namespace

bool isInvisibleControl(char32_t c) {
  // The first range that ends at or after c.
  const auto* range = std::lower_bound(std::begin(kRanges), std::end(kRanges), c,
                                       [](const CodePoints& r, char32_t wanted) { return r.last < wanted; });
  return range != std::end(kRanges) && range->first <= c;
}

}  // namespace sorvik
