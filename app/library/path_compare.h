// File paths compared component by component: repeated separators, a trailing separator
// and "." components after the first make no difference; ".." is compared like a name
// and never resolved. Pure text work, nothing is looked up on disk.
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace app {

// The components of `path`: "/" for a leading root, then every non-empty piece between
// separators, "." pieces dropped except a leading one.
std::vector<std::string_view> path_components(std::string_view path);

bool same_path(std::string_view a, std::string_view b);

// True when the leading components of `path` are exactly those of `prefix`.
bool path_starts_with(std::string_view path, std::string_view prefix);

}  // namespace app
