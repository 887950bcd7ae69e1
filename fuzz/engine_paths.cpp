// Package path handling over arbitrary text, split at the first line break into a path
// and a second path: dot-segment resolution, normalisation, canonical splitting and
// relative paths. Each result is in the form it promises, and resolving or normalising
// again changes nothing.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "engine/path/dot_segments.h"
#include "engine/path/path_util.h"
#include "fuzz/check.h"

namespace {

void CheckDotSegments(const std::string& path) {
  // Never above the start of the path: no "." or ".." segment is left.
  const std::string resolved = vro::ResolveDotSegments(path);
  std::size_t start = 0;
  for (;;) {
    const std::size_t end = resolved.find('/', start);
    const std::string_view segment = std::string_view(resolved).substr(start, end - start);
    FUZZ_CHECK(segment != "." && segment != "..");
    if (end == std::string::npos) break;
    start = end + 1;
  }
  FUZZ_CHECK(vro::ResolveDotSegments(resolved) == resolved);
}

void CheckPathUtil(const std::string& path, const std::string& other) {
  namespace P = vro::PathUtil;
  const std::string normal = P::normalize(path);
  FUZZ_CHECK(normal.find('\\') == std::string::npos && normal.find("//") == std::string::npos);
  FUZZ_CHECK(P::normalize(normal) == normal);

  const auto parts = P::splitCanonical(normal);
  bool climbing = true;  // ".." only as a leading run
  for (const std::string& part : parts) {
    FUZZ_CHECK(!part.empty() && part != "." && part.find('/') == std::string::npos);
    if (part != "..") climbing = false;
    FUZZ_CHECK(part != ".." || climbing);
  }
  const auto other_parts = P::splitCanonical(P::normalize(other));
  for (bool insensitive : {false, true}) {
    const std::size_t common = P::commonPrefixLen(parts, other_parts, insensitive);
    FUZZ_CHECK(common <= std::min(parts.size(), other_parts.size()));
    FUZZ_CHECK(P::commonPrefixLen(parts, parts, insensitive) == parts.size());
  }
  P::relativePath(path, other, '/');
  P::relativePath(other, path, '\\');
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view whole(reinterpret_cast<const char*>(data), size);
  const std::size_t line_end = whole.find('\n');
  const std::string path(whole.substr(0, line_end));
  const std::string other(line_end == std::string_view::npos ? std::string_view() : whole.substr(line_end + 1));
  CheckDotSegments(path);
  CheckPathUtil(path, other);
  return 0;
}
