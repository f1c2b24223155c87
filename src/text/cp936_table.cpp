#include "text/cp936_table.h"

namespace sorvik {
namespace {

// Made from ICU's "windows-936-2000" converter when the program is built
// (make_text_tables.cpp): asking ICU for each pair at run time took about
// 2.5 ms, before a process could decode its first page.
constexpr Cp936PairTable kPairs = {{
#include "text/cp936_pairs.inc"
}};

}  // namespace

const Cp936PairTable& cp936PairTable() { return kPairs; }

}  // namespace sorvik
