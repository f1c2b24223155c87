// One line of a benchmark's ratio table, the same for every benchmark
// program so that scripts/bench.sh can gather them into one table:
//   <case> <ours> vs <reference> <ratio>x (target >= X.XXx) met|MISSED
//   <case> <ours> vs <reference> <ratio>x (target <= X.XXx) met|MISSED
//   <case> <ours> vs <reference> <ratio>x (no target)
#pragma once

#include <cstdio>
#include <string>

namespace sorvik::bench {

// What a ratio is measured against.
struct RatioTarget {
  enum class Kind {
    None,     // shown for information only
    AtLeast,  // a speed-up, reference / ours: higher is better
    AtMost,   // a cost, ours / reference (time, memory): lower is better
  };
  Kind kind = Kind::None;
  double bound = 0;

  static RatioTarget none() { return {}; }
  static RatioTarget atLeast(double bound) { return {Kind::AtLeast, bound}; }
  static RatioTarget atMost(double bound) { return {Kind::AtMost, bound}; }

  bool met(double ratio) const {
    switch (kind) {
      case Kind::AtLeast:
        return ratio >= bound;
      case Kind::AtMost:
        return ratio <= bound;
      case Kind::None:
        break;
    }
    return true;
  }
};

inline std::string ratioLine(const std::string& caseName, const std::string& ours,
                             const std::string& reference, double ratio, RatioTarget target) {
  char verdict[64] = "(no target)";
  if (target.kind != RatioTarget::Kind::None) {
    std::snprintf(verdict, sizeof verdict, "(target %s %.2fx) %s",
                  target.kind == RatioTarget::Kind::AtLeast ? ">=" : "<=", target.bound,
                  target.met(ratio) ? "met" : "MISSED");
  }
  char line[320];
  std::snprintf(line, sizeof line, "%-28s %-24s vs %-24s %6.2fx %s\n", caseName.c_str(), ours.c_str(),
                reference.c_str(), ratio, verdict);
  return line;
}

}  // namespace sorvik::bench
