// A console reporter that also prints, after the run, how many times faster
// each benchmark is than its reference: "ours/x" against "reference/x" of the
// same Google Benchmark run, both by real time per iteration.
#pragma once

#include <benchmark/benchmark.h>

#include <cstdio>
#include <map>
#include <string>
#include <vector>

namespace sorvik::bench {

class RatioReporter : public benchmark::ConsoleReporter {
 public:
  void ReportRuns(const std::vector<Run>& runs) override {
    for (const Run& run : runs) {
      if (run.run_type == Run::RT_Iteration && run.iterations > 0) {
        m_seconds[run.benchmark_name()] = run.GetAdjustedRealTime();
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
    std::printf("%-28s %-24s vs %-24s %6.2fx (target >= %.2fx) %s\n", caseName.c_str(),
                ours.c_str(), reference.c_str(), ratio, target, ratio >= target ? "met" : "MISSED");
  }

 private:
  std::map<std::string, double> m_seconds;
};

}  // namespace sorvik::bench
