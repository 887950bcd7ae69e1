/*
 * Path helpers that relativePath builds on. normalize cleans separators, DrivePrefix detects a
 * leading drive letter, and splitCanonical turns a path into components with dot steps applied.
 * commonPrefixLen then counts the leading components two such lists share. relativePath writes one
 * ".." for each base component past that shared part, then the target's remaining components.
 */
#include "engine/path/path_util.h"

#include <algorithm>
#include <cctype>
#include <optional>

namespace vro::PathUtil {
namespace {

// "X:" for a path that starts with a letter and ":", the letter upper-cased.
std::optional<std::string> DrivePrefix(const std::string& path) {
  // The char is cast to unsigned char before isalpha and toupper, since a negative value such as a
  // byte above 0x7F is outside their domain.
  if (path.size() < 2 || path[1] != ':' || !std::isalpha(static_cast<unsigned char>(path[0]))) {
    return std::nullopt;
  }
  return std::string{static_cast<char>(std::toupper(static_cast<unsigned char>(path[0]))), ':'};
}

bool SameIgnoringCase(const std::string& a, const std::string& b) {
  return std::equal(a.begin(), a.end(), b.begin(), b.end(), [](char x, char y) {
    return std::tolower(static_cast<unsigned char>(x)) == std::tolower(static_cast<unsigned char>(y));
  });
}

}  // namespace

std::string normalize(const std::string& path) {
  std::string out;
  out.reserve(path.size());
  for (char c : path) {
    if (c == '\\') c = '/';
    // A '/' is dropped when the output already ends in '/'. Backslashes are converted first, so
    // "a/\\/b" also collapses to "a/b".
    if (c == '/' && !out.empty() && out.back() == '/') continue;
    out += c;
  }
  // The size check keeps a lone "/" (or "//" collapsed) as "/" instead of emptying it.
  if (out.size() > 1 && out.back() == '/') out.pop_back();
  return out;
}

std::vector<std::string> splitCanonical(const std::string& path) {
  std::vector<std::string> components;
  std::string current;
  auto finish = [&] {
    // Empty components from "//" or a leading '/' are dropped, so "/a//b/" gives [a, b] and the
    // rooted form is lost.
    if (current.empty() || current == ".") {
      // nothing to keep
    } else if (current == ".." && !components.empty() && components.back() != "..") {
      components.pop_back();
    } else {
      components.push_back(current);
    }
    current.clear();
  };
  for (char c : path) {
    if (c == '/') {
      finish();
    } else {
      current += c;
    }
  }
  finish();
  return components;
}

std::size_t commonPrefixLen(const std::vector<std::string>& a, const std::vector<std::string>& b,
                            bool caseInsensitive) {
  const std::size_t m = std::min(a.size(), b.size());
  for (std::size_t i = 0; i < m; ++i) {
    if (caseInsensitive ? !SameIgnoringCase(a[i], b[i]) : a[i] != b[i]) return i;
  }
  return m;
}

std::string relativePath(std::string target, std::string base, char separator) {
  target = normalize(target);
  base = normalize(base);
  const auto targetDrive = DrivePrefix(target);
  const auto baseDrive = DrivePrefix(base);
  // On different drives no relative path exists. The target comes back with its drive as written
  // and '/' swapped for separator, e.g. "f:/a//b" becomes "f:/a/b".
  if (targetDrive && baseDrive && *targetDrive != *baseDrive) {
    std::replace(target.begin(), target.end(), '/', separator);
    return target;
  }
  // The drive is removed, then any leading '/', so "E:/x" and "x" compare alike.
  if (targetDrive) target.erase(0, 2);
  if (baseDrive) base.erase(0, 2);
  target.erase(0, target.find_first_not_of('/'));
  base.erase(0, base.find_first_not_of('/'));

  const auto targetParts = splitCanonical(target);
  const auto baseParts = splitCanonical(base);
  // Case is ignored only when the target carries a drive; a drive on the base alone leaves the
  // comparison byte for byte.
  const std::size_t shared = commonPrefixLen(targetParts, baseParts, targetDrive.has_value());
  std::string result;
  auto append = [&](const std::string& component) {
    if (!result.empty()) result += '/';
    result += component;
  };
  // Worked case: target "OEBPS/a.html" from base "OEBPS/Text" shares 1 component, so one ".." is
  // followed by "a.html", giving "../a.html".
  for (std::size_t i = shared; i < baseParts.size(); ++i) append("..");
  for (std::size_t i = shared; i < targetParts.size(); ++i) append(targetParts[i]);
  // An empty result means target and base name the same folder.
  if (result.empty()) return ".";
  std::replace(result.begin(), result.end(), '/', separator);
  return result;
}

}  // namespace vro::PathUtil
