// Paths inside a package: separators normalised, dot steps resolved, and the path of one
// location relative to another (a resource path from the package root made relative to
// the package document's folder). Paths are UTF-8 byte strings; every test is on single
// bytes. Nothing here throws except on exhausted memory.
#pragma once

#include <cstddef>
#include <string>
#include <vector>

namespace vro::PathUtil {

// Backslashes become "/", runs of "/" collapse to one, and one trailing "/" is dropped
// unless the path is "/" itself.
std::string normalize(const std::string& path);

// The components of a "/"-separated path with "." dropped and ".." applied; ".." that
// has nothing to remove is kept, so leading ".." steps pile up ("../a" gives [.., a]).
std::vector<std::string> splitCanonical(const std::string& path);

// The number of leading components a and b share; with caseInsensitive, ASCII letters
// compare without case.
std::size_t commonPrefixLen(const std::vector<std::string>& a, const std::vector<std::string>& b,
                            bool caseInsensitive);

// The path that leads from the folder base to target, written with separator; "." when
// they are the same. base is always a folder, even when its last component names a
// file. A drive prefix ("C:") on either path is dropped before comparing, and makes
// the comparison case-insensitive when the target has one; targets on another drive
// than base come back whole.
std::string relativePath(std::string target, std::string base, char separator);

}  // namespace vro::PathUtil
