/*
 * Resolves "." and ".." segments of an archive path in one pass. HasDotSegment first scans the
 * '/'-separated segments, so a path without dot segments comes back as the same string with no
 * rebuilding. Otherwise ResolveDotSegments collects the segments it keeps as views into the input,
 * pops one for each "..", and joins what is left with '/'. The views stay valid because the input
 * string outlives the loop.
 */
#include "engine/path/dot_segments.h"

#include <algorithm>
#include <string_view>
#include <vector>

namespace vro {
namespace {

// Segments are split at '/' and empty ones count, so "a..b" or ".c" never match; only a whole
// segment equal to "." or ".." does.
bool HasDotSegment(std::string_view path) {
  size_t start = 0;
  while (true) {
    const size_t end = std::min(path.find('/', start), path.size());
    const std::string_view segment = path.substr(start, end - start);
    if (segment == "." || segment == "..") return true;
    if (end == path.size()) return false;
    start = end + 1;
  }
}

}  // namespace

std::string ResolveDotSegments(const std::string& path) {
  if (!HasDotSegment(path)) return path;
  const std::string_view text = path;
  std::vector<std::string_view> kept;
  bool ends_in_folder = false;
  size_t start = 0;
  while (true) {
    const size_t end = std::min(text.find('/', start), text.size());
    const std::string_view segment = text.substr(start, end - start);
    const bool last = end == text.size();
    if (segment == "..") {
      // The first segment of "/a" is the empty one before the root's '/': never removed.
      const bool at_root = kept.empty() || (kept.size() == 1 && kept.front().empty() && text.front() == '/');
      if (!at_root) kept.pop_back();
      // Set only when the dot segment is the last one, so "a/b/.." keeps its folder slash while
      // "a/../x" does not.
      ends_in_folder = last;
    } else if (segment == ".") {
      ends_in_folder = last;
    } else {
      kept.push_back(segment);
      ends_in_folder = false;
    }
    if (last) break;
    start = end + 1;
  }
  std::string resolved;
  resolved.reserve(path.size());
  for (size_t i = 0; i < kept.size(); ++i) {
    if (i > 0) resolved += '/';
    resolved += kept[i];
  }
  // "a/.." leaves nothing kept and no leading '/', so it gives "" rather than "/". "/.." keeps its
  // leading '/' and gives "/".
  if (ends_in_folder && (!resolved.empty() || text.front() == '/')) resolved += '/';
  return resolved;
}

}  // namespace vro
