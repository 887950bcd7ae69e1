// The sample corpus: real books nobody on the team wrote, in the folder the build's cache
// path VIREO_CORPUS_DIR names. Tests that read it skip, saying why, when it is absent.
#pragma once

#include <algorithm>
#include <filesystem>
#include <string>
#include <vector>

namespace test_support {

// The folder of the EPUB 3 samples.
inline std::filesystem::path corpus_samples() { return std::filesystem::path(VIREO_CORPUS_DIR) / "epub3-samples"; }

inline bool has_corpus() { return std::filesystem::is_directory(corpus_samples()); }

// The file names of the samples (*.epub), sorted; none when the corpus is absent.
inline std::vector<std::string> corpus_sample_names() {
  std::vector<std::string> names;
  if (!has_corpus()) return names;
  for (const auto& entry : std::filesystem::directory_iterator(corpus_samples())) {
    if (entry.path().extension() == ".epub") names.push_back(entry.path().filename().string());
  }
  std::sort(names.begin(), names.end());
  return names;
}

}  // namespace test_support

// In a test body: ends the test as skipped, naming the folder, when the corpus is absent.
#define VIREO_SKIP_WITHOUT_CORPUS() \
  if (!test_support::has_corpus()) GTEST_SKIP() << "no sample corpus at " << test_support::corpus_samples().string()
