// Manifest items: the properties attribute with its report of unknown names on standard
// output, and the paths an href gives.
#include <gtest/gtest.h>

#include <cstdio>

#include "engine/startup/initialize_sdk.h"
#include "engine/package/container.h"
#include "engine/package/manifest_item.h"
#include "engine/package/package.h"
#include "test_support/package_fixture.h"

namespace {

using vro::ItemProperties;
using vro::testing::ContainerXml;
using vro::testing::Item;
using vro::testing::PackageDocument;

// Each row checks both the flag word and the exact text printed during assignment. Per the rows,
// names split at spaces or commas and match without case. An unknown part is reported lower-cased
// with the whole attribute. "cover-image-x" sets the cover flag and reports only "x", while
// "mathml-svg" sets nothing.
TEST(ItemProperties, NamesGiveFlagsAndUnknownNamesAreReported) {
  const struct {
    std::string attribute;
    std::uint32_t flags;
    // The exact standard output expected from one assignment; empty when every name is known.
    std::string printed;
  } cases[] = {
      {"", 0, ""},
      {"nav cover-image", ItemProperties::Nav | ItemProperties::CoverImage, ""},
      {"NAV", ItemProperties::Nav, ""},
      {"nav,svg", ItemProperties::Nav | ItemProperties::SVG, ""},
      {"mathml remote-resources scripted switch", 2 | 8 | 16 | 64, ""},
      {"foo nav", ItemProperties::Nav, "Property not found: foo (from foo nav)\n"},
      {"Foo", 0, "Property not found: foo (from Foo)\n"},
      {"mathml-svg", 0, "Property not found: mathml-svg (from mathml-svg)\n"},
      {"cover-image-x", ItemProperties::CoverImage, "Property not found: x (from cover-image-x)\n"},
      {"\xc3\xa9nav", ItemProperties::Nav, ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.attribute);
    // A fresh object per row, because assignment adds to earlier flags rather than replacing them.
    ItemProperties properties;
    ::testing::internal::CaptureStdout();
    // Capture must already be running here, since the report is printed by the assignment itself.
    properties = c.attribute;
    // Flushed before reading so text still held in the stdio buffer is counted.
    std::fflush(stdout);
    EXPECT_EQ(::testing::internal::GetCapturedStdout(), c.printed);
    EXPECT_EQ(properties.Value(), c.flags);
  }
  // Flags add up across assignments; an empty text clears them.
  ItemProperties properties;
  properties = "nav";
  properties = "svg";
  EXPECT_EQ(properties.Value(), ItemProperties::Nav | ItemProperties::SVG);
  properties = "";
  EXPECT_EQ(properties.Value(), 0u);
}

// Per these rows, '+' stays as is and each %XX becomes one byte, so a multi-byte sequence is
// rebuilt byte by byte. A '%' without two characters after it is left alone.
TEST(DecodingURLEscape, DecodesOnlyTextWithEscapes) {
  EXPECT_EQ(vro::DecodingURLEscape("a+b c"), "a+b c");
  EXPECT_EQ(vro::DecodingURLEscape("a%2Fb"), "a/b");
  EXPECT_EQ(vro::DecodingURLEscape("%E4%B8%AD"), "\xe4\xb8\xad");
  EXPECT_EQ(vro::DecodingURLEscape("100%"), "100%");
}

// Each row writes its own archive. BaseHref is the href with escapes decoded and everything from
// the first '?' or '#' dropped. AbsolutePath joins the package folder to that and resolves dot
// segments, held at the archive root. A leading '/' is joined as is, and a package at the root
// gives the folder "/".
TEST(ManifestItem, HrefsGiveBaseHrefAndAbsolutePath) {
  vro::InitializeSdk();
  const struct {
    std::string opf_path, href, base_href, absolute;
  } cases[] = {
      {"OEBPS/content.opf", "Text/ch%201.xhtml", "Text/ch 1.xhtml", "OEBPS/Text/ch 1.xhtml"},
      {"OEBPS/content.opf", "a%2Fb", "a/b", "OEBPS/a/b"},
      {"OEBPS/content.opf", "c.xhtml#p?x", "c.xhtml", "OEBPS/c.xhtml"},
      {"OEBPS/content.opf", "c.xhtml?q=1#p", "c.xhtml", "OEBPS/c.xhtml"},
      {"OEBPS/content.opf", "../fonts/a.otf", "../fonts/a.otf", "fonts/a.otf"},
      {"OEBPS/content.opf", "./x/../y.css", "./x/../y.css", "OEBPS/y.css"},
      {"OEBPS/content.opf", "/x.css", "/x.css", "OEBPS//x.css"},
      {"OEBPS/content.opf", "../../up.css", "../../up.css", "up.css"},
      {"content.opf", "x.xhtml", "x.xhtml", "/x.xhtml"},
  };
  vro::testing::TempDir dir;
  int count = 0;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.opf_path + " " + c.href);
    // count gives every row its own archive name so no row reads another row's file.
    const auto file = dir.path() / ("b" + std::to_string(count++) + ".epub");
    vro::testing::WriteZip(file, {{"META-INF/container.xml", ContainerXml({c.opf_path})},
                                  {c.opf_path, PackageDocument(Item("i", c.href, "text/css",
                                                                    R"(fallback="f" media-overlay="m")"))}});
    const auto container = vro::Container::OpenContainer(file.string());
    ASSERT_TRUE(container && container->DefaultPackage());
    // at() throws if "i" is missing, failing the row instead of dereferencing null.
    const auto item = container->DefaultPackage()->Manifest().at("i");
    EXPECT_EQ(item->Href(), c.href);
    EXPECT_EQ(item->BaseHref(), c.base_href);
    EXPECT_EQ(item->AbsolutePath(), c.absolute);
    EXPECT_EQ(item->FallbackID(), "f");
    EXPECT_EQ(item->MediaOverlayID(), "m");
    // No properties attribute leaves the flag word at 0.
    EXPECT_EQ(item->Properties().Value(), 0u);
  }
}

}  // namespace
