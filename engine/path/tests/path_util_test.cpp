// Path normalisation and relative paths, drive prefixes included.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "engine/path/path_util.h"

namespace vro::PathUtil {
namespace {

using Parts = std::vector<std::string>;

TEST(PathUtil, Normalize) {
  const struct {
    std::string path, expected;
  } cases[] = {
      {"a\\b\\\\c\\", "a/b/c"},     {"//x//y//", "/x/y"}, {"//", "/"}, {"/", "/"}, {"", ""},
      {"name.xhtml", "name.xhtml"}, {"a/\\/b", "a/b"},
  };
  for (const auto& c : cases) EXPECT_EQ(normalize(c.path), c.expected) << c.path;
}

TEST(PathUtil, SplitCanonical) {
  const struct {
    std::string path;
    Parts expected;
  } cases[] = {
      {"a/./b/../c", {"a", "c"}},
      {"../a", {"..", "a"}},
      {"a/../../b", {"..", "b"}},
      {"../../a/..", {"..", ".."}},
      {"/a//b/", {"a", "b"}},
      {".", {}},
      {"", {}},
      {"a\\b", {"a\\b"}},  // only "/" separates; normalize first
  };
  for (const auto& c : cases) EXPECT_EQ(splitCanonical(c.path), c.expected) << c.path;
}

TEST(PathUtil, CommonPrefixLen) {
  const struct {
    Parts a, b;
    bool caseInsensitive;
    std::size_t expected;
  } cases[] = {
      {{"A", "b"}, {"a", "b"}, false, 0},
      {{"A", "b"}, {"a", "b"}, true, 2},
      {{"a"}, {"a", "b"}, false, 1},
      {{"a", "x"}, {"a", "y"}, true, 1},
      {{"ab"}, {"abc"}, true, 0},
      {{}, {}, false, 0},
      // Bytes above 0x7F are taken as unsigned and compared as they are.
      {{"\xC3\x89"}, {"\xC3\xA9"}, true, 0},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(commonPrefixLen(c.a, c.b, c.caseInsensitive), c.expected)
        << testing::PrintToString(c.a) << " / " << testing::PrintToString(c.b);
  }
}

TEST(PathUtil, RelativePath) {
  const struct {
    std::string target, base;
    char separator;
    std::string expected;
  } cases[] = {
      {"OEBPS/Text/ch1.html", "OEBPS", '/', "Text/ch1.html"},
      {"OEBPS/a.html", "OEBPS/Text", '/', "../a.html"},
      {"OEBPS/a.html", "OEBPS/a.html", '/', "."},
      {"a/b", "/a/", '/', "b"},
      {"x", "../y", '/', "../../x"},
      {"/a/b/c", "", '/', "a/b/c"},
      {"a/b/c", "x/y", '\\', "..\\..\\a\\b\\c"},
      // The same drive after upper-casing: compared without case.
      {"E:\\x\\y", "e:/x", '\\', "y"},
      // Different drives: the target itself, in the separator asked for.
      {"F:/a", "E:/a", '\\', "F:\\a"},
      {"f:/a//b", "E:/a", '/', "f:/a/b"},
      // Only the target has a drive: still compared without case.
      {"E:/X/y", "x", '/', "y"},
      // Only the base has a drive: compared byte for byte.
      {"x/y", "E:/X", '/', "../x/y"},
      // A digit before ":" is no drive.
      {"1:/a", "1:", '/', "a"},
      {"1:/a", "2:", '/', "../1:/a"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(relativePath(c.target, c.base, c.separator), c.expected) << c.target << " from " << c.base;
  }
}

}  // namespace
}  // namespace vro::PathUtil
