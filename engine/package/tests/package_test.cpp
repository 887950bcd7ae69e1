// Reading package documents: base path, root and version checks, prefix declarations,
// the manifest, and finding and reading items by path.
#include <gtest/gtest.h>

#include <stdexcept>

#include "engine/archive/archive.h"
#include "engine/startup/initialize_sdk.h"
#include "engine/errors/epub_spec_error.h"
#include "engine/io/byte_stream.h"
#include "engine/package/container.h"
#include "engine/package/manifest_item.h"
#include "engine/package/package.h"
#include "test_support/package_fixture.h"

namespace {

using vro::testing::ContainerXml;
using vro::testing::Entry;
using vro::testing::Item;
using vro::testing::PackageDocument;

class PackageTest : public ::testing::Test {
 protected:
  void SetUp() override { vro::InitializeSdk(); }

  // Extra entries come first, then container.xml pointing at opf_path and the package document.
  // count_ keeps every archive name distinct.
  std::string Zip(std::vector<Entry> entries, const std::string& opf_path, const std::string& opf) {
    entries.push_back({"META-INF/container.xml", ContainerXml({opf_path})});
    entries.push_back({opf_path, opf});
    const auto file = dir_.path() / ("book" + std::to_string(count_++) + ".epub");
    vro::testing::WriteZip(file, entries);
    return file.string();
  }

  // Returns nullptr when the container fails to open, so callers can ASSERT instead of crashing.
  // The container is kept alive in containers_.
  std::shared_ptr<vro::Package> Open(const std::string& opf, const std::string& opf_path = "OEBPS/content.opf",
                                     std::vector<Entry> entries = {}) {
    const auto container = vro::Container::OpenContainer(Zip(std::move(entries), opf_path, opf));
    containers_.push_back(container);
    return container ? container->DefaultPackage() : nullptr;
  }

  vro::testing::TempDir dir_;
  std::vector<std::shared_ptr<vro::Container>> containers_;
  int count_ = 0;
};

// Returns the value of an epub_spec_error thrown by run, after checking it belongs to
// epub_spec_category. Returns 0 when nothing is thrown; other exceptions pass through to the test.
int SpecErrorCode(const std::function<void()>& run) {
  try {
    run();
  } catch (const vro::epub_spec_error& e) {
    EXPECT_EQ(&e.code().category(), &vro::epub_spec_category());
    return e.code().value();
  }
  return 0;
}

// Takes ownership of the stream and reads it to its end.
std::string ReadAll(std::unique_ptr<vro::ByteStream> stream) { return vro::testing::ReadAll(*stream); }

// A one-item manifest for tests that do not look at the manifest.
const std::string kManifest = Item("c1", "c1.xhtml");

// BasePath is the package document's folder with its trailing '/', and "/" when the document sits
// at the archive root.
TEST_F(PackageTest, BasePathIsTheDocumentsFolder) {
  const struct {
    std::string opf_path, base;
  } cases[] = {{"OEBPS/content.opf", "OEBPS/"}, {"content.opf", "/"}, {"a/b/c.opf", "a/b/"}};
  for (const auto& c : cases) {
    const auto package = Open(PackageDocument(kManifest), c.opf_path);
    ASSERT_TRUE(package) << c.opf_path;
    EXPECT_EQ(package->BasePath(), c.base);
    EXPECT_EQ(package->Type(), "application/oebps-package+xml");
  }
}

TEST_F(PackageTest, RootElementAndVersion) {
  // Any letter case or namespace prefix passes the root check.
  const std::string prefixed =
      R"(<?xml version="1.0"?><opf:PACKAGE xmlns:opf="http://www.idpf.org/2007/opf" version="3.0"/>)";
  EXPECT_EQ(SpecErrorCode([&] { Open(prefixed); }), 217);  // passes the root, has no item
  // Only the root's name decides here: "packages" fails the check, unlike the prefixed upper-case
  // form above.
  EXPECT_EQ(SpecErrorCode([&] { Open(R"(<?xml version="1.0"?><packages version="3.0"/>)"); }), 203);
  // Elements in no namespace pass the root check but have no item for the query.
  EXPECT_EQ(SpecErrorCode([&] {
              Open(R"(<package version="3.0"><manifest><item id="a" href="a" media-type="t"/></manifest></package>)");
            }),
            217);

  // The version is kept as written, leading space included, for any text that reads as a number.
  for (const std::string version : {"3.0", "2.0", "2.0.1", " 3"}) {
    const auto package = Open(PackageDocument(kManifest, "version=\"" + version + "\""));
    ASSERT_TRUE(package) << version;
    EXPECT_EQ(package->Version(), version);
  }
  // Error 205 is tolerated by default.
  const auto unversioned = Open(PackageDocument(kManifest, ""));
  ASSERT_TRUE(unversioned);
  EXPECT_EQ(unversioned->Version(), "");
  // Text that is not a number, or too large a number, throws a standard exception rather than an
  // epub_spec_error.
  EXPECT_THROW(Open(PackageDocument(kManifest, R"(version="abc")")), std::invalid_argument);
  EXPECT_THROW(Open(PackageDocument(kManifest, R"(version="99999999999")")), std::out_of_range);
}

TEST_F(PackageTest, PrefixDeclarations) {
  // Two spaces between "foaf:" and its IRI are accepted. MakePropertyIRI then appends the name to
  // the declared IRI.
  const auto package = Open(PackageDocument(
      kManifest,
      R"(version="3.0" prefix="foaf:  http://xmlns.com/foaf/spec/ rendition: http://www.idpf.org/vocab/rendition/#")"));
  ASSERT_TRUE(package);
  EXPECT_EQ(package->MakePropertyIRI("name", "foaf").URIString(), "http://xmlns.com/foaf/spec/name");
  EXPECT_EQ(package->MakePropertyIRI("layout", "rendition").URIString(),
            "http://www.idpf.org/vocab/rendition/#layout");

  // Declaring a reserved prefix with its own IRI, as real books do, is harmless.
  const auto redundant =
      Open(PackageDocument(kManifest, R"(version="3.0" prefix="dcterms: http://purl.org/dc/terms/")"));
  ASSERT_TRUE(redundant);
  EXPECT_EQ(redundant->MakePropertyIRI("modified", "dcterms").URIString(), "http://purl.org/dc/terms/modified");

  const struct {
    std::string prefix;
    int error;
  } violations[] = {
      {"dcterms: http://example.com/terms/", 242},
      {"terms: http://purl.org/dc/terms/", 243},
      {"_: http://example.com/", 244},
  };
  // The rows are a reserved prefix given another IRI, a new prefix given a reserved prefix's IRI,
  // and the prefix "_". Each gives its own code.
  for (const auto& v : violations) {
    EXPECT_EQ(SpecErrorCode([&] { Open(PackageDocument(kManifest, "version=\"3.0\" prefix=\"" + v.prefix + "\"")); }),
              v.error)
        << v.prefix;
  }
}

// The first item of a repeated id wins. Items without an id, with an empty href or without a
// media-type are skipped, leaving two.
TEST_F(PackageTest, ManifestKeepsTheFirstItemOfAnIdAndSkipsIncompleteOnes) {
  const auto package =
      Open(PackageDocument(Item("a", "first.xhtml") + Item("a", "second.xhtml") + Item("b", "b.css", "text/css") +
                           R"(<item href="no-id.xhtml" media-type="t"/><item id="c" href="" media-type="t"/>)"
                           R"(<item id="d" href="no-type.xhtml"/>)"));
  ASSERT_TRUE(package);
  ASSERT_EQ(package->Manifest().size(), 2u);
  EXPECT_EQ(package->Manifest().at("a")->Href(), "first.xhtml");
  EXPECT_EQ(package->Manifest().at("b")->MediaType(), "text/css");
}

// Paths are relative to "OEBPS/". A leading '/', "." and ".." are resolved; letter case must
// match; fragments are ignored. "x.xhtml" fails because it names "OEBPS/x.xhtml", while
// "../x.xhtml" and "../../x.xhtml" both stop at the archive root.
TEST_F(PackageTest, FindsItemsByRelativePath) {
  const auto package = Open(PackageDocument(
      Item("c1", "Text/ch1.xhtml") + Item("sp", "Text/ch%201.xhtml") + Item("raw", "Text/a%2541.xhtml") +
      Item("font", "../fonts/f.otf", "font/otf") + Item("frag", "Text/n.xhtml#note") + Item("out", "../../x.xhtml")));
  ASSERT_TRUE(package);
  const struct {
    std::string path, id;  // empty id: no item
  } cases[] = {
      {"Text/ch1.xhtml", "c1"},
      {"/Text/ch1.xhtml", "c1"},
      {"text/CH1.xhtml", ""},
      {"Text/./ch1.xhtml", "c1"},
      {"Images/../Text/ch1.xhtml", "c1"},
      {"Text/ch 1.xhtml", "sp"},
      {"Text/ch%201.xhtml", "sp"},
      // An escape written in the href is decoded once: the entry name holds "%41".
      {"Text/a%41.xhtml", "raw"},
      {"Text/a%2541.xhtml", "raw"},
      {"Text/aA.xhtml", ""},
      {"../fonts/f.otf", "font"},
      {"Text/n.xhtml", "frag"},
      // Held at the archive root, as a URL is.
      {"../../x.xhtml", "out"},
      {"../x.xhtml", "out"},
      {"x.xhtml", ""},
  };
  for (const auto& c : cases) {
    const auto item = package->ManifestItemAtRelativePath(c.path);
    EXPECT_EQ(item ? item->XMLID() : "", c.id) << c.path;
  }
}

// The same checks run on a zip archive and on an unpacked folder, so both kinds must resolve hrefs
// alike.
TEST_F(PackageTest, ReadsTheEntryEachHrefNames) {
  const std::vector<Entry> entries = {
      {"OEBPS/Text/a%41.xhtml", "percent in the name"},
      {"OEBPS/Text/aA.xhtml", "decoded twice"},
      {"OEBPS/Text/ch 1.xhtml", "space"},
      {"fonts/f.otf", "font outside the package folder"},
      {"etc/passwd", "inside the package"},
  };
  const std::string opf =
      PackageDocument(Item("c1", "Text/a%2541.xhtml") + Item("sp", "Text/ch%201.xhtml") +
                      Item("font", "../fonts/f.otf", "font/otf") + Item("out", "../../etc/passwd"));
  const auto zip_package = Open(opf, "OEBPS/content.opf", entries);
  const auto folder = dir_.path() / "unpacked";
  vro::testing::WriteFolder(folder, entries);
  // Written into the same folder as the entries above, adding the container file and package
  // document beside them.
  vro::testing::WriteFolder(folder, {{"META-INF/container.xml", ContainerXml({"OEBPS/content.opf"})},
                                     {"OEBPS/content.opf", opf}});
  // A file beside the folder that a climbing href would reach, were it not held at the
  // package's root.
  vro::testing::WriteFolder(dir_.path(), {{"etc/passwd", "outside"}});
  const auto folder_container = vro::Container::OpenContainer(folder.string());
  ASSERT_TRUE(folder_container);

  for (const auto& package : {zip_package, folder_container->DefaultPackage()}) {
    ASSERT_TRUE(package);
    const auto& manifest = package->Manifest();
    EXPECT_EQ(ReadAll(manifest.at("c1")->Reader()), "percent in the name");
    EXPECT_EQ(ReadAll(manifest.at("sp")->Reader()), "space");
    EXPECT_EQ(ReadAll(manifest.at("font")->Reader()), "font outside the package folder");
    // "../../etc/passwd" from "OEBPS/" stops at the archive root, giving "etc/passwd" inside the
    // package.
    EXPECT_EQ(manifest.at("out")->AbsolutePath(), "etc/passwd");
    EXPECT_EQ(ReadAll(manifest.at("out")->Reader()), "inside the package");

    EXPECT_TRUE(package->ReaderForRelativePath("../fonts/f.otf"));
    EXPECT_TRUE(package->ReaderForRelativePath("Text/ch 1.xhtml"));
    EXPECT_TRUE(package->ReaderForRelativePath("../../etc/passwd"));
    // ReaderForDirectPath takes a path from the archive root, whereas ReaderForRelativePath starts
    // from the package folder.
    EXPECT_TRUE(package->ReaderForDirectPath("fonts/f.otf"));
    EXPECT_EQ(ReadAll(package->ReadStreamForItemAtPath("fonts/f.otf")), "font outside the package folder");
  }
}

}  // namespace
