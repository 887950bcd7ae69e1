/*
 * Splits paths into components as pure text, then compares the lists: whole equality for
 * same_path, a leading match for path_starts_with.
 */
#include "app/library/path_compare.h"

#include <algorithm>

namespace app {

std::vector<std::string_view> path_components(std::string_view path) {
  std::vector<std::string_view> out;
  if (path.starts_with('/')) out.push_back("/");
  size_t pos = 0;
  // The loop runs once past the last separator so the final piece is taken: "a//b/" gives ["a",
  // "b"].
  while (pos <= path.size()) {
    size_t slash = path.find('/', pos);
    if (slash == std::string_view::npos) slash = path.size();
    std::string_view piece = path.substr(pos, slash - pos);
    // "." survives only as the first piece, so "./a" differs from "a".
    bool leading_dot = piece == "." && pos == 0;
    if (!piece.empty() && (piece != "." || leading_dot)) out.push_back(piece);
    pos = slash + 1;
  }
  return out;
}

bool same_path(std::string_view a, std::string_view b) { return path_components(a) == path_components(b); }

bool path_starts_with(std::string_view path, std::string_view prefix) {
  auto p = path_components(path);
  auto q = path_components(prefix);
  return q.size() <= p.size() && std::equal(q.begin(), q.end(), p.begin());
}

}  // namespace app
