// Opening publications into containers: rootfiles, the encrypted-package-document rule,
// the failures of Open, and reading items through a package's filter chain.
#include <gtest/gtest.h>

#include <functional>
#include <stdexcept>
#include <string>
#include <vector>

#include "engine/archive/archive.h"
#include "engine/startup/initialize_sdk.h"
#include "engine/errors/epub_spec_error.h"
#include "engine/io/byte_stream.h"
#include "engine/errors/vro_exception.h"
#include "engine/package/container.h"
#include "engine/package/manifest_item.h"
#include "engine/package/package.h"
#include "test_support/internal_subsets.h"
#include "test_support/package_fixture.h"

namespace {

using vro::testing::ContainerXml;
using vro::testing::EncryptedData;
using vro::testing::EncryptionXml;
using vro::testing::Entry;
using vro::testing::Item;
using vro::testing::PackageDocument;

// Each test starts with the SDK initialised and writes its books into the fixture's temporary
// directory.
class ContainerTest : public ::testing::Test {
 protected:
  void SetUp() override { vro::InitializeSdk(); }

  // Returns the path of the written file so it can be handed straight to OpenContainer; tests that
  // need several books at once give them distinct names.
  std::string Zip(const std::vector<Entry>& entries, const std::string& name = "book.epub") {
    const auto file = dir_.path() / name;
    vro::testing::WriteZip(file, entries);
    return file.string();
  }

  vro::testing::TempDir dir_;
};

// A minimal XHTML chapter serves as item content and as the expected raw bytes.
const std::string kChapter = "<html xmlns=\"http://www.w3.org/1999/xhtml\"><body>one</body></html>";

TEST_F(ContainerTest, SkipsAnEncryptedPackageDocumentAndKeepsTheNextRootfile) {
  // The encryption record names "OEBPS/content.opf", and the rootfile written
  // "./OEBPS/content.opf" still counts as encrypted, so only the second package document is
  // opened.
  const std::string path = Zip({
      {"mimetype", "application/epub+zip", false},
      {"META-INF/container.xml", ContainerXml({"./OEBPS/content.opf", "Second/content.opf"})},
      {"META-INF/encryption.xml", EncryptionXml(EncryptedData("OEBPS/content.opf"))},
      {"OEBPS/content.opf", PackageDocument(Item("c1", "c1.xhtml"))},
      {"Second/content.opf", PackageDocument(Item("c1", "c1.xhtml"))},
      {"Second/c1.xhtml", kChapter},
  });
  const auto container = vro::Container::OpenContainer(path);
  ASSERT_TRUE(container);
  // Locations are listed as written in container.xml, "./" included, even for the skipped
  // rootfile.
  EXPECT_EQ(container->PackageLocations(), (std::vector<std::string>{"./OEBPS/content.opf", "Second/content.opf"}));
  ASSERT_EQ(container->Packages().size(), 1u);
  // The base path comes from the last '/' of "Second/content.opf", giving "Second/".
  EXPECT_EQ(container->DefaultPackage()->BasePath(), "Second/");
  EXPECT_EQ(container->Path(), path);
}

TEST_F(ContainerTest, AnEncryptionUriWithALeadingSlashDoesNotNameTheRootfile) {
  // With an empty version argument the container reports "1.0", and "/OEBPS/content.opf" is not
  // taken as the rootfile's path, so its package opens.
  const auto container = vro::Container::OpenContainer(Zip({
      {"META-INF/container.xml", ContainerXml({"OEBPS/content.opf"}, "")},
      {"META-INF/encryption.xml", EncryptionXml(EncryptedData("/OEBPS/content.opf"))},
      {"OEBPS/content.opf", PackageDocument(Item("c1", "c1.xhtml"))},
  }));
  ASSERT_TRUE(container);
  ASSERT_TRUE(container->DefaultPackage());
  EXPECT_EQ(container->Version(), "1.0");
}

TEST_F(ContainerTest, OnlyAnEncryptedPackageLeavesNoDefaultPackage) {
  // A container whose only package document is encrypted still opens, and it reports the version
  // from container.xml.
  const auto container = vro::Container::OpenContainer(Zip({
      {"META-INF/container.xml", ContainerXml({"content.opf"}, "2.0")},
      {"META-INF/encryption.xml", EncryptionXml(EncryptedData("content.opf"))},
      {"content.opf", PackageDocument(Item("c1", "c1.xhtml"))},
  }));
  ASSERT_TRUE(container);
  EXPECT_FALSE(container->DefaultPackage());
  EXPECT_EQ(container->Version(), "2.0");
}

// Each failure has its own outcome: a non-archive or a null archive throws std::invalid_argument,
// a missing container.xml throws from the XML reader, no rootfile gives a null container, and a
// missing package document throws.
TEST_F(ContainerTest, FailuresOfOpen) {
  // Not an archive of any kind.
  const auto text = dir_.path() / "notes.txt";
  std::ofstream(text) << "plain text";
  try {
    vro::Container::OpenContainer(text.string());
    FAIL() << "no exception";
  } catch (const std::invalid_argument& e) {
    // The message quotes the path exactly as it was passed.
    EXPECT_EQ(std::string(e.what()), "Path does not point to a recognised archive file: '" + text.string() + "'");
  }
  EXPECT_THROW(vro::Container::OpenContainer(std::shared_ptr<vro::Archive>(), "x"), std::invalid_argument);

  // No container.xml.
  try {
    vro::Container::OpenContainer(Zip({{"mimetype", "application/epub+zip"}}, "bare.epub"));
    FAIL() << "no exception";
  } catch (const std::invalid_argument& e) {
    EXPECT_STREQ(e.what(), "ArchiveXmlReader: Nil ArchiveReader supplied");
  }

  // A rootfiles element without rootfile: no container, and encryption.xml is not read.
  EXPECT_FALSE(vro::Container::OpenContainer(
      Zip({{"META-INF/container.xml",
            R"(<container xmlns="urn:oasis:names:tc:opendocument:xmlns:container"><rootfiles/></container>)"}},
          "empty.epub")));

  // A rootfile whose package document is missing.
  EXPECT_THROW(vro::Container::OpenContainer(
                   Zip({{"META-INF/container.xml", ContainerXml({"gone.opf"})}}, "gone.epub")),
               std::invalid_argument);
}

// No document has a DTD read: container.xml, encryption.xml or a package document whose
// document type declaration has a subset, or is spelled so that libxml2 would read one,
// refuses the book as the parser reaches it, whatever the subset holds. A declaration in
// the forms real documents carry reads as usual.
TEST_F(ContainerTest, NoDocumentHasItsInternalSubsetRead) {
  const std::string container = ContainerXml({"EPUB/package.opf"});
  const std::string package = PackageDocument(Item("c1", "c1.xhtml"));
  const std::string encryption = EncryptionXml(EncryptedData("EPUB/c1.xhtml"));
  // Every call writes "book.epub" again under the default name, so each attempt reads only the
  // documents passed to that call.
  const auto open = [this](const std::string& container, const std::string& encryption, const std::string& package) {
    return vro::Container::OpenContainer(Zip({{"META-INF/container.xml", container},
                                              {"META-INF/encryption.xml", encryption},
                                              {"EPUB/package.opf", package},
                                              {"EPUB/c1.xhtml", kChapter}}));
  };
  // What opening the book says when each of its documents in turn has `doctype`.
  const auto refusals = [&](const std::function<std::string(const std::string&, const std::string&)>& doctype) {
    std::vector<std::string> said;
    for (int hostile = 0; hostile < 3; ++hostile) {
      try {
        open(hostile == 0 ? doctype(container, "container") : container,
             hostile == 1 ? doctype(encryption, "encryption") : encryption,
             hostile == 2 ? doctype(package, "package") : package);
        said.push_back("opened");
      } catch (const std::runtime_error& e) {
        said.push_back(e.what());
      } catch (const vro_exception& e) {
        said.push_back(e.GetErrorMessage());
      }
    }
    return said;
  };
  // The expected messages, in the order container, encryption, package, each quoting the path of
  // the refused document.
  const auto texts = [](const std::string& reason) {
    return std::vector<std::string>{"'META-INF/container.xml' " + reason, "'META-INF/encryption.xml' " + reason,
                                    "'EPUB/package.opf' " + reason};
  };
  // Whatever the subset holds and however large it is, the refusal happens before anything in it
  // is read.
  for (const auto& subset : test_support::HostileSubsets(100000)) {
    SCOPED_TRACE(subset.shape);
    EXPECT_EQ(refusals([&](const std::string& xml, const std::string& root) {
                return test_support::WithSubset(xml, root, subset);
              }),
              texts("has a DTD internal subset"));
  }
  for (const auto& spelling : test_support::SubsetSpellings()) {
    SCOPED_TRACE(spelling.shape);
    EXPECT_EQ(refusals([&](const std::string& xml, const std::string& root) {
                return test_support::WithDoctype(xml, test_support::Doctype(spelling, root, "<!ENTITY e 'x'>"));
              }),
              texts(spelling.malformed ? "has a malformed document type declaration" : "has a DTD internal subset"));
  }
  // Admitted declarations change nothing: the encryption record, the default package and its item
  // all read as with no doctype.
  for (const auto& spelling : test_support::AdmittedDoctypes()) {
    SCOPED_TRACE(spelling.shape);
    const auto with_doctype = [&](const std::string& xml, const std::string& root) {
      return test_support::WithDoctype(xml, test_support::Doctype(spelling, root));
    };
    const auto book = open(with_doctype(container, "container"), with_doctype(encryption, "encryption"),
                           with_doctype(package, "package"));
    ASSERT_TRUE(book);
    EXPECT_TRUE(book->EncryptionInfoForArchivePath("EPUB/c1.xhtml"));
    ASSERT_TRUE(book->DefaultPackage());
    EXPECT_EQ(book->DefaultPackage()->Manifest().count("c1"), 1u);
  }
}

// `xml` with `count` empty elements before its root's end tag.
std::string WithElements(std::string xml, int count) {
  // "<a></a>" with a count of 2 becomes "<a><x/><x/></a>", because the elements go before the last
  // "</".
  std::string elements;
  for (int i = 0; i < count; ++i) elements += "<x/>";
  return xml.insert(xml.rfind("</"), elements);
}

// A container that names one package document a hundred thousand times costs its own
// listing and one parse of the document: only the default package is opened.
TEST_F(ContainerTest, ManyRootfilesOpenOnlyTheDefaultPackage) {
  // A hundred thousand rootfiles all name the same document.
  const std::vector<std::string> rootfiles(100000, "EPUB/package.opf");
  // Each parse of the document spends a fifth of the book's tree account.
  const auto container = vro::Container::OpenContainer(Zip({
      {"META-INF/container.xml", ContainerXml(rootfiles)},
      {"EPUB/package.opf", WithElements(PackageDocument(Item("c1", "c1.xhtml")), 400000)},
  }));
  ASSERT_TRUE(container);
  EXPECT_EQ(container->PackageLocations(), rootfiles);
  ASSERT_EQ(container->Packages().size(), 1u);
  // The default package is the first entry of Packages, and it is the only one.
  EXPECT_EQ(container->DefaultPackage(), container->Packages().front());
  EXPECT_EQ(container->DefaultPackage()->BasePath(), "EPUB/");
}

TEST_F(ContainerTest, WithoutFiltersItemsReadRawThroughTheChain) {
  const std::string opf = PackageDocument(Item("c1", "Text/c1.xhtml") + Item("img", "i.png", "image/png"));
  // Five thousand identical non-text bytes check that binary content passes through unchanged.
  const std::string png(5000, '\x89');
  const std::vector<Entry> entries = {
      {"META-INF/container.xml", ContainerXml({"OEBPS/content.opf"})},
      {"OEBPS/content.opf", opf},
      {"OEBPS/Text/c1.xhtml", kChapter},
      {"OEBPS/i.png", png, false},
  };
  const auto folder = dir_.path() / "unpacked";
  vro::testing::WriteFolder(folder, entries);
  // The same entries are read once as a zip and once as an unpacked folder, and both archive kinds
  // must give the same bytes.
  for (const std::string& path : {Zip(entries), folder.string()}) {
    SCOPED_TRACE(path);
    const auto container = vro::Container::OpenContainer(path);
    ASSERT_TRUE(container);
    const auto package = container->DefaultPackage();
    ASSERT_TRUE(package);
    for (const auto& [id, expected] : {std::pair{"c1", kChapter}, std::pair{"img", png}}) {
      const auto item = package->Manifest().at(id);
      // No filter applies to either item, so reading through the chain returns the raw bytes as
      // stored.
      EXPECT_EQ(package->GetFilterChainSize(item), 0u);
      EXPECT_EQ(vro::testing::ReadThroughChain(*package, item), expected);
    }
  }
}

}  // namespace
