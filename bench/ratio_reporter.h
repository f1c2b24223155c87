// A console reporter that also prints, after the run, how many times faster
// each benchmark is than its reference: "ours/x" against "reference/x" of the
// same Google Benchmark run, both by real time per iteration.
#pragma once

#include <benchmark/benchmark.h>

#include <cstdio>
#include <ostream>
#include <map>
#include <string>
#include <vector>

#include <unistd.h>

namespace sorvik::bench {

class RatioReporter : public benchmark::ConsoleReporter {
 public:
  // Colours only on a terminal, so that a saved table reads cleanly.
  RatioReporter() : ConsoleReporter(::isatty(STDOUT_FILENO) ? OO_Defaults : OO_Tabular) {}

  // With --benchmark_repetitions the median of the repetitions counts,
  // otherwise the one run.
  void ReportRuns(const std::vector<Run>& runs) override {
    for (const Run& run : runs) {
      const std::string name = run.run_name.str();
      if (run.run_type == Run::RT_Aggregate && run.aggregate_name == "median") {
        m_seconds[name] = run.GetAdjustedRealTime();
        m_fromMedian[name] = true;
      } else if (run.run_type == Run::RT_Iteration && run.iterations > 0 && !m_fromMedian[name]) {
        m_seconds[name] = run.GetAdjustedRealTime();
      }
    }
    ConsoleReporter::ReportRuns(runs);
  }

  // Prints one line per pair "<ours>/<case>" and "<reference>/<case>".
  void printRatio(const std::string& ours, const std::string& reference,
                  const std::string& caseName, double target) const {
    const auto a = m_seconds.find(ours + "/" + caseName);
    const auto b = m_seconds.find(reference + "/" + caseName);
    if (a == m_seconds.end() || b == m_seconds.end() || a->second <= 0) return;
    const double ratio = b->second / a->second;
    char line[256];
    std::snprintf(line, sizeof line, "%-28s %-24s vs %-24s %6.2fx (target >= %.2fx) %s\n",
                  caseName.c_str(), ours.c_str(), reference.c_str(), ratio, target,
                  ratio >= target ? "met" : "MISSED");
    GetOutputStream() << line << std::flush;  // the stream the table went to
  }

 private:
  std::map<std::string, double> m_seconds;
  std::map<std::string, bool> m_fromMedian;
};

}  // namespace sorvik::bench
