// encryption.xml into encryption records: which elements count, first record wins, the
// lazy full read with its OriginalLength rule, and the lookup keys.
#include <gtest/gtest.h>

#include <functional>
#include <string>

#include "engine/errors/vro_exception.h"
#include "engine/startup/initialize_sdk.h"
#include "engine/package/container.h"
#include "engine/package/encryption_info.h"
#include "engine/package/manifest_item.h"
#include "engine/package/package.h"
#include "engine/xml/parse_budget.h"
#include "test_support/package_fixture.h"

namespace {

using vro::testing::ContainerXml;
using vro::testing::EncryptedData;
using vro::testing::EncryptionXml;
using vro::testing::Item;
using vro::testing::PackageDocument;

class EncryptionTest : public ::testing::Test {
 protected:
  void SetUp() override { vro::InitializeSdk(); }

  // A container whose package document is at `opf_path` and whose encryption.xml is
  // `encryption`.
  std::shared_ptr<vro::Container> Open(const std::string& encryption,
                                       const std::string& opf_path = "OEBPS/content.opf",
                                       const std::string& manifest = Item("c1", "c1.xhtml")) {
    const auto file = dir_.path() / ("book" + std::to_string(count_++) + ".epub");
    vro::testing::WriteZip(file, {{"META-INF/container.xml", ContainerXml({opf_path})},
                                  {"META-INF/encryption.xml", encryption},
                                  {opf_path, PackageDocument(manifest)}});
    return vro::Container::OpenContainer(file.string());
  }

  // Why a container whose encryption.xml is `encryption` is refused: the package's
  // encryption document cannot be read. Empty when it opens.
  std::string Refusal(const std::function<void()>& open) {
    try {
      open();
    } catch (const vro_exception& e) {
      EXPECT_EQ(e.GetErrorCode(), vro::Container::kUnreadableEncryption);
      return e.GetErrorMessage();
    }
    return "";
  }
  std::string Refusal(const std::string& encryption) {
    return Refusal([&] { Open(encryption); });
  }

  vro::testing::TempDir dir_;
  int count_ = 0;
};

TEST_F(EncryptionTest, OnlyEncryptedDataOfTheRightNamespacesUnderTheOcfRootCount) {
  const std::string record = EncryptedData("OEBPS/a.otf");
  EXPECT_EQ(Open(EncryptionXml(record))->EncryptionInfoMap().size(), 1u);
  // EncryptedData outside the XML Encryption namespace.
  EXPECT_TRUE(
      Open(EncryptionXml(
               R"(<EncryptedData><CipherData><CipherReference URI="OEBPS/a.otf"/></CipherData></EncryptedData>)"))
          ->EncryptionInfoMap()
          .empty());
  // Nested deeper than a child of the root.
  EXPECT_TRUE(Open(EncryptionXml("<x>" + record + "</x>"))->EncryptionInfoMap().empty());
}

TEST_F(EncryptionTest, EachRecordIsKeyedByItsOwnFirstUri) {
  const std::string enc = R"(xmlns:enc="http://www.w3.org/2001/04/xmlenc#")";
  const auto no_uri = [&enc](const std::string& algorithm) {
    return "<enc:EncryptedData " + enc + R"(><enc:EncryptionMethod Algorithm=")" + algorithm +
           R"("/><enc:CipherData><enc:CipherReference/></enc:CipherData></enc:EncryptedData>)";
  };
  // Two CipherData elements, the first with two references: the very first URI counts.
  const std::string two =
      "<enc:EncryptedData " + enc +
      R"(><enc:CipherData><enc:CipherReference URI="OEBPS/b1.otf"/><enc:CipherReference URI="OEBPS/b2.otf"/></enc:CipherData>)"
      R"(<enc:CipherData><enc:CipherReference URI="OEBPS/b3.otf"/></enc:CipherData></enc:EncryptedData>)";
  // A reference outside CipherData names nothing.
  const std::string stray =
      "<enc:EncryptedData " + enc + R"(><enc:CipherReference URI="OEBPS/c.otf"/></enc:EncryptedData>)";
  const auto container = Open(EncryptionXml(no_uri("first") + EncryptedData("OEBPS/a.otf") + two + stray +
                                            no_uri("second") + EncryptedData("OEBPS/d.otf")));
  std::vector<std::string> keys;
  for (const auto& [key, record] : container->EncryptionInfoMap()) {
    keys.push_back(key);
    EXPECT_EQ(record->Path(), key);
  }
  // Records without a URI share the empty key; the first of them stays.
  EXPECT_EQ(keys, (std::vector<std::string>{"", "OEBPS/a.otf", "OEBPS/b1.otf", "OEBPS/d.otf"}));
  const auto unnamed = container->EncryptionInfoMap().at("");
  EXPECT_FALSE(unnamed->ParseXML());
  EXPECT_EQ(unnamed->Algorithm(), "first");
}

TEST_F(EncryptionTest, TheFirstRecordOfAPathWinsAndIsReadOnFirstUse) {
  const auto container =
      Open(EncryptionXml(EncryptedData("OEBPS/a.otf", "first", R"(Method="8" OriginalLength="1024")") +
                         EncryptedData("OEBPS/a.otf", "second")));
  ASSERT_EQ(container->EncryptionInfoMap().size(), 1u);
  const auto stored = container->EncryptionInfoMap().at("OEBPS/a.otf");
  EXPECT_FALSE(stored->IsParsed());
  EXPECT_EQ(stored->Algorithm(), "");

  const auto record = container->EncryptionInfoForPath("OEBPS/a.otf");
  ASSERT_EQ(record, stored);
  EXPECT_TRUE(record->IsParsed());
  EXPECT_EQ(record->Algorithm(), "first");
  EXPECT_EQ(record->CompressionMethod(), "8");
  EXPECT_EQ(record->OriginalLength(), "1024");
}

TEST_F(EncryptionTest, OriginalLengthTakesAsciiDigitsOnly) {
  const struct {
    std::string compression;
    bool parsed;
    std::string method;
    std::string length;
  } cases[] = {
      {"", true, "0", ""},
      {R"(Method="8" OriginalLength="1024")", true, "8", "1024"},
      {R"(Method="8" OriginalLength="")", true, "8", ""},
      {R"(Method="8")", true, "8", ""},
      {R"(Method="8" OriginalLength="-1")", false, "8", ""},
      {R"(Method="8" OriginalLength="+5")", false, "8", ""},
      {R"(Method="8" OriginalLength="1,024")", false, "8", ""},
      {R"(Method="8" OriginalLength=" 5")", false, "8", ""},
      {R"(Method="8" OriginalLength="0x10")", false, "8", ""},
      // Arabic-Indic and fullwidth digits are no ASCII digits.
      {"Method=\"8\" OriginalLength=\"\xd9\xa3\"", false, "8", ""},
      {"Method=\"8\" OriginalLength=\"\xef\xbc\x95\"", false, "8", ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.compression);
    const auto container = Open(EncryptionXml(EncryptedData("OEBPS/a.otf", "alg", c.compression)));
    const auto record = container->EncryptionInfoForPath("OEBPS/a.otf");
    ASSERT_TRUE(record);  // a failed full read still hands out the record
    EXPECT_EQ(record->IsParsed(), c.parsed);
    EXPECT_EQ(record->Algorithm(), "alg");
    EXPECT_EQ(record->CompressionMethod(), c.method);
    EXPECT_EQ(record->OriginalLength(), c.length);
  }
}

TEST_F(EncryptionTest, ARecordWithoutAlgorithmIsHandedOutUnread) {
  const auto container = Open(EncryptionXml(EncryptedData("OEBPS/a.otf", "")));
  const auto record = container->EncryptionInfoForPath("OEBPS/a.otf");
  ASSERT_TRUE(record);
  EXPECT_FALSE(record->IsParsed());
  EXPECT_EQ(record->Algorithm(), "");
  EXPECT_EQ(record->Path(), "OEBPS/a.otf");
}

TEST_F(EncryptionTest, LookupKeysAgainstTheDefaultPackagesFolder) {
  const std::string records = EncryptionXml(EncryptedData("OEBPS/Text/c1.xhtml") + EncryptedData("a.otf") +
                                            EncryptedData("/lead.otf") + EncryptedData("fonts/f.otf"));
  const struct {
    std::string opf_path;
    std::string lookup;
    std::string found;  // empty: no record
  } cases[] = {
      {"OEBPS/content.opf", "OEBPS/Text/c1.xhtml", "OEBPS/Text/c1.xhtml"},
      {"OEBPS/content.opf", "/OEBPS/Text/c1.xhtml", "OEBPS/Text/c1.xhtml"},
      {"OEBPS/content.opf", "./OEBPS/Text/c1.xhtml", "OEBPS/Text/c1.xhtml"},
      {"OEBPS/content.opf", "Text/c1.xhtml", "OEBPS/Text/c1.xhtml"},
      {"OEBPS/content.opf", "text/c1.xhtml", ""},
      {"OEBPS/content.opf", "a.otf", ""},  // taken as OEBPS/a.otf
      {"content.opf", "a.otf", "a.otf"},
      {"content.opf", "/a.otf", "a.otf"},
      {"content.opf", "OEBPS/Text/c1.xhtml", "OEBPS/Text/c1.xhtml"},
      {"content.opf", "lead.otf", ""},  // the URI keeps its leading "/"
      {"content.opf", "/lead.otf", ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.opf_path + " " + c.lookup);
    const auto record = Open(records, c.opf_path)->EncryptionInfoForPath(c.lookup);
    EXPECT_EQ(record ? record->Path() : "", c.found);
  }
}

TEST_F(EncryptionTest, ItemsFindTheirRecordsEvenOutsideThePackageFolder) {
  const auto container = Open(EncryptionXml(EncryptedData("OEBPS/Text/c1.xhtml") + EncryptedData("fonts/f.otf")),
                              "OEBPS/content.opf",
                              Item("c1", "Text/c1.xhtml") + Item("font", "../fonts/f.otf", "font/otf"));
  const auto& manifest = container->DefaultPackage()->Manifest();
  ASSERT_TRUE(manifest.at("c1")->GetEncryptionInfo());
  EXPECT_EQ(manifest.at("font")->AbsolutePath(), "fonts/f.otf");
  const auto font = manifest.at("font")->GetEncryptionInfo();
  ASSERT_TRUE(font);
  EXPECT_EQ(font->Path(), "fonts/f.otf");
}

TEST_F(EncryptionTest, WithoutADefaultPackageNothingIsFound) {
  const auto container = Open(EncryptionXml(EncryptedData("OEBPS/content.opf") + EncryptedData("OEBPS/a.otf")));
  ASSERT_TRUE(container);
  EXPECT_FALSE(container->DefaultPackage());
  EXPECT_EQ(container->EncryptionInfoMap().size(), 2u);
  EXPECT_FALSE(container->EncryptionInfoForPath("OEBPS/a.otf"));
}

TEST_F(EncryptionTest, RecordsAndItemsOutliveTheirContainerSafely) {
  std::shared_ptr<vro::EncryptionInfo> record;
  std::shared_ptr<vro::ManifestItem> item;
  {
    const auto container = Open(EncryptionXml(EncryptedData("OEBPS/c1.xhtml", "alg")));
    record = container->EncryptionInfoMap().at("OEBPS/c1.xhtml");
    item = container->DefaultPackage()->Manifest().at("c1");
  }
  EXPECT_FALSE(record->Owner());
  // The record still reads its element: the document stays with it.
  EXPECT_TRUE(record->ParseXML());
  EXPECT_EQ(record->Algorithm(), "alg");
  EXPECT_EQ(item->AbsolutePath(), "");
  EXPECT_FALSE(item->GetEncryptionInfo());
  EXPECT_FALSE(item->Reader());
}

TEST_F(EncryptionTest, MoreRecordsThanAnyPackageNeedsAreRefusedBeforeTheirTreeIsBuilt) {
  const auto records = [](int count) {
    std::string xml;
    for (int i = 0; i < count; ++i) xml += EncryptedData("OEBPS/r" + std::to_string(i) + ".xhtml");
    return EncryptionXml(xml);
  };
  EXPECT_EQ(Open(records(10000))->EncryptionInfoMap().size(), 10000u);
  EXPECT_EQ(Refusal(records(10001)),
            "'META-INF/encryption.xml' lists more than 10000 records, one for each entry of the package");
}

// Records read from markup that is not well formed may be missing, or name other
// resources, and an item read by a wrong record shows its stored bytes as content: the
// package is refused, naming the document and why. So is a document whose root is not
// OCF's encryption, which lists nothing an item could be read by. Without encryption.xml
// the package reads as ever.
TEST_F(EncryptionTest, AnEncryptionDocumentThatCannotBeReadRefusesThePackage) {
  const std::string record = EncryptedData("OEBPS/c1.xhtml");
  const std::string document = EncryptionXml(record);
  const std::string kNotWellFormed = "'META-INF/encryption.xml' is not well-formed XML (line ";
  const struct {
    const char* shape;
    std::string document;
    std::string refusal;  // the start of it
  } cases[] = {
      {"an unclosed record", EncryptionXml(record + "<enc:EncryptedData xmlns:enc=\"x\"><enc:CipherData>"),
       kNotWellFormed},
      {"a '<' in an attribute", std::string(document).insert(document.find("URI=\"") + 5, "<"), kNotWellFormed},
      {"cut short after its records", document.substr(0, document.rfind("</encryption>")), kNotWellFormed},
      {"an empty file", "", kNotWellFormed + "1: Document is empty)"},
      {"a root in no namespace", "<encryption>" + record + "</encryption>",
       "'META-INF/encryption.xml' has the root element 'encryption', not OCF's encryption"},
      {"another root", R"(<container xmlns="urn:oasis:names:tc:opendocument:xmlns:container"/>)",
       "'META-INF/encryption.xml' has the root element 'container', not OCF's encryption"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.shape);
    const std::string refusal = Refusal(c.document);
    EXPECT_TRUE(refusal.starts_with(c.refusal)) << refusal;
  }
  const auto file = dir_.path() / "plain.epub";
  vro::testing::WriteZip(file, {{"META-INF/container.xml", ContainerXml({"OEBPS/content.opf"})},
                                {"OEBPS/content.opf", PackageDocument(Item("c1", "c1.xhtml"))}});
  const auto plain = vro::Container::OpenContainer(file.string());
  ASSERT_TRUE(plain);
  EXPECT_TRUE(plain->EncryptionInfoMap().empty());
  EXPECT_TRUE(plain->DefaultPackage());
}

// What the records keep (each URI three times over: as read, as the record's path and as
// its key) counts in the book's account as they are read, so a file of a hundred
// kilobytes cannot hold hundreds of megabytes beside the package's tree.
TEST_F(EncryptionTest, WhatRecordsKeepCountsInTheBooksAccount) {
  const auto file = dir_.path() / "long-uris.epub";
  const auto records = [](int count) {
    std::string xml;
    for (int i = 0; i < count; ++i) xml += EncryptedData("OEBPS/" + std::string(6000, 'u') + std::to_string(i));
    return EncryptionXml(xml);
  };
  // Leaves 1 MiB of the account to the book: 40 records of such URIs take about 0.8 MB.
  const auto open = [&](int count) {
    vro::testing::WriteZip(file, {{"META-INF/container.xml", ContainerXml({"OEBPS/content.opf"})},
                                  {"META-INF/encryption.xml", records(count)},
                                  {"OEBPS/content.opf", PackageDocument(Item("c1", "c1.xhtml"))}});
    auto container = std::make_shared<vro::Container>();
    EXPECT_TRUE(container->Budget()->SpendTree(vro::xml::ParseBudget::kMaxTree - (1u << 20)));
    container->Open(file.string());
    return container;
  };
  EXPECT_EQ(open(40)->EncryptionInfoMap().size(), 40u);
  EXPECT_EQ(Refusal([&] { open(60); }), "'META-INF/encryption.xml' takes the book's documents past 268435456 bytes");
}

}  // namespace
