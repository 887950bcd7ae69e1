/*
 * Checks Archive::ShouldCompress against a table of media types and sizes. The calls go through a
 * FolderArchive whose folder does not exist, and the path argument is a dummy.
 */
#include "engine/archive/archive.h"

#include <gtest/gtest.h>

#include "engine/archive/folder_archive.h"

namespace vro {
namespace {

TEST(Archive, ShouldCompressTextOfAKilobyteOrMoreButNotMedia) {
  struct Case {
    const char* media_type;
    std::size_t size;
    bool expected;
  };
  // The cases fix the rules. Text under 1024 bytes stays uncompressed, and JPEG, SVG, audio and
  // video never compress. BMP, an empty type and the mixed-case "Image/JPEG" do compress, so the
  // media match is case-sensitive.
  const Case cases[] = {
      {"text/html", 1023, false},
      {"text/html", 1024, true},
      {"application/xhtml+xml", 5000, true},
      {"image/bmp", 2048, true},
      {"image/jpeg", 2048, false},
      {"image/svg+xml", 2048, false},
      {"audio/mpeg", 5000, false},
      {"video/mp4", 5000, false},
      {"Image/JPEG", 2048, true},
      {"", 1024, true},
  };
  const FolderArchive archive("/nonexistent");
  for (const Case& c : cases) {
    EXPECT_EQ(archive.ShouldCompress("ignored.path", c.media_type, c.size), c.expected)
        << c.media_type << " " << c.size;
  }
}

}  // namespace
}  // namespace vro
