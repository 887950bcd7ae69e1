// Shared by the benchmark programs: the books to measure and the report of medians.
#pragma once

#include <benchmark/benchmark.h>

#include <map>
#include <string>
#include <vector>

namespace vireo_bench {

// The regular files of `folder`, sorted by name.
std::vector<std::string> books_in(const std::string& folder);

// The folder named by the program's first argument that Google Benchmark left over, or
// the sample corpus when there is none.
std::string folder_from_args(int argc, char** argv);

// Console output as usual, and the median real time (microseconds) of every benchmark,
// by its registered name.
class MedianReporter : public benchmark::ConsoleReporter {
 public:
  void ReportRuns(const std::vector<Run>& runs) override;
  const std::map<std::string, double>& medians() const { return medians_; }

 private:
  std::map<std::string, double> medians_;
};

// Prints, per book, the medians of "<measured>/<book>" and "<baseline>/<book>" and their
// ratio, then the whole-folder ratio (sum of medians over sum of medians) against `target`.
void print_ratios(const MedianReporter& reporter, const std::vector<std::string>& books, const std::string& measured,
                  const std::string& baseline, double target);

// Registers one benchmark with the settings every program uses: repeated runs reported
// as aggregates, microseconds.
template <class F>
void register_repeated(const std::string& name, F&& body) {
  benchmark::RegisterBenchmark(name.c_str(), std::forward<F>(body))
      ->Repetitions(5)
      ->ReportAggregatesOnly(true)
      ->MinTime(0.05)
      ->Unit(benchmark::kMicrosecond);
}

}  // namespace vireo_bench
