/*
 * Table test for ResolveDotSegments. Rows cover dot segments in the middle and at the end, where
 * the trailing '/' stays. They also cover dot segments next to empty segments, at or above the
 * root, and paths that must come back unchanged.
 */
#include <gtest/gtest.h>

#include <string>

#include "engine/path/dot_segments.h"

namespace {

TEST(ResolveDotSegments, Table) {
  const struct {
    std::string path;
    std::string resolved;
  } cases[] = {
      {"OEBPS/../fonts/a.otf", "fonts/a.otf"},
      {"OEBPS/Text/../Images/./c.png", "OEBPS/Images/c.png"},
      {"./x", "x"},
      {"/./x", "/x"},
      {"/a/../x", "/x"},
      {"a//../x", "a/x"},
      {"a/b/..", "a/"},
      {"a/b/.", "a/b/"},
      {"a/..", ""},
      {"/.", "/"},
      // Left as they are.
      {"OEBPS//x.css", "OEBPS//x.css"},
      {"/x.xhtml", "/x.xhtml"},
      {"a..b/.c/..d", "a..b/.c/..d"},
      {"", ""},
      // Above the root: held at the root, as a URL is.
      {"../x", "x"},
      {"OEBPS/../../x", "x"},
      {"EPUB/../../../../media/imgs/a.jpg", "media/imgs/a.jpg"},
      {"a/../../b/../../c/", "c/"},
      {"/../x", "/x"},
      {"/..", "/"},
      {"..", ""},
      {"../..", ""},
  };
  // The path is streamed with each failure so the failing row is named.
  for (const auto& c : cases) EXPECT_EQ(vro::ResolveDotSegments(c.path), c.resolved) << c.path;
}

}  // namespace
