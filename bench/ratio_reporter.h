// A console reporter that also prints, after the run, how each benchmark
// compares with its reference: "ours/x" against "reference/x" of the same
// Google Benchmark run, both by real time per iteration - as a speed-up
// (printRatio) or as a cost, where lower is better (printCostRatio).
#pragma once

#include <benchmark/benchmark.h>
#include <unistd.h>

#include <map>
#include <optional>
#include <ostream>
#include <string>
#include <utility>
#include <vector>

#include "ratio_line.h"

namespace sorvik::bench {

class RatioReporter : public benchmark::ConsoleReporter {
 public:
  // Colours only on a terminal, so that a saved table reads cleanly.
  RatioReporter() : ConsoleReporter(::isatty(STDOUT_FILENO) ? OO_Defaults : OO_Tabular) {}

  // With --benchmark_repetitions the median of the repetitions counts,
  // otherwise the one run. A run is known by its name and arguments alone,
  // without the suffixes that options add ("/real_time", "/repeats:5").
  void ReportRuns(const std::vector<Run>& runs) override {
    for (const Run& run : runs) {
      std::string name = run.run_name.function_name;
      if (!run.run_name.args.empty()) name += "/" + run.run_name.args;
      if (run.run_type == Run::RT_Aggregate && run.aggregate_name == "median") {
        m_seconds[name] = run.GetAdjustedRealTime();
        m_fromMedian[name] = true;
      } else if (run.run_type == Run::RT_Iteration && run.iterations > 0 && !m_fromMedian[name]) {
        m_seconds[name] = run.GetAdjustedRealTime();
      }
    }
    ConsoleReporter::ReportRuns(runs);
  }

  // Prints one line per pair "<ours>/<case>" and "<reference>/<case>": how
  // many times faster ours is (reference time / ours), against a lower bound.
  void printRatio(const std::string& ours, const std::string& reference, const std::string& caseName,
                  double target) const {
    const auto times = secondsOf(ours, reference, caseName);
    if (!times || times->first <= 0) return;
    print(ratioLine(caseName, ours, reference, times->second / times->first, RatioTarget::atLeast(target)));
  }

  // The same pair as a cost: ours time / reference time, lower is better,
  // against an upper bound or for information (RatioTarget::none()).
  void printCostRatio(const std::string& ours, const std::string& reference, const std::string& caseName,
                      RatioTarget target) const {
    const auto times = secondsOf(ours, reference, caseName);
    if (!times || times->second <= 0) return;
    print(ratioLine(caseName, ours, reference, times->first / times->second, target));
  }

 private:
  // (ours, reference) seconds per iteration, when both ran.
  std::optional<std::pair<double, double>> secondsOf(const std::string& ours, const std::string& reference,
                                                     const std::string& caseName) const {
    const auto a = m_seconds.find(ours + "/" + caseName);
    const auto b = m_seconds.find(reference + "/" + caseName);
    if (a == m_seconds.end() || b == m_seconds.end()) return std::nullopt;
    return std::pair(a->second, b->second);
  }

  void print(const std::string& line) const {
    GetOutputStream() << line << std::flush;  // the stream the table went to
  }

  std::map<std::string, double> m_seconds;
  std::map<std::string, bool> m_fromMedian;
};

}  // namespace sorvik::bench
