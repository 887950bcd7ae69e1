// The one-pass reader of encryption.xml against the queries it stands for, run on a whole
// tree of the same document: the records and their values, or the refusal, must be the
// same, whatever the document does with references, namespaces or malformed markup.
#include <gtest/gtest.h>

#include "engine/package/encrypted_data_reader.h"
#include "engine/xml/namespaces.h"
#include "engine/xml/node.h"
#include "engine/xml/tests/memory_archive.h"
#include "engine/xml/xpath_wrangler.h"
#include "test_support/internal_subsets.h"

namespace {

using vro::EncryptedDataValues;

std::optional<std::string> First(const std::vector<std::string>& values) {
  if (values.empty()) return std::nullopt;
  return values.front();
}

std::string Show(const std::vector<EncryptedDataValues>& records) {
  const auto value = [](const std::optional<std::string>& v) { return v ? "'" + *v + "'" : std::string("-"); };
  std::string text;
  for (const auto& r : records) {
    text +=
        "[" + value(r.algorithm) + " " + value(r.uri) + " " + value(r.method) + " " + value(r.original_length) + "]";
  }
  return text;
}

// What the queries find, element by element, or why the document was refused.
std::string ByQueries(const std::string& document) {
  std::vector<EncryptedDataValues> records;
  try {
    const auto tree = vro::testing::ParseXml(document);
    if (!tree) return "";
    const vro::XPathWrangler whole(tree, vro::xml::EncryptionNamespaces());
    for (const auto& node : whole.Nodes("/ocf:encryption/enc:EncryptedData", nullptr)) {
      const vro::XPathWrangler one(node->Document(), vro::xml::EncryptedDataNamespaces());
      const std::string compression = "./enc:EncryptionProperties/enc:EncryptionProperty/ns:Compression/";
      records.push_back({First(one.Strings("./enc:EncryptionMethod/@Algorithm", node)),
                         First(one.Strings("./enc:CipherData/enc:CipherReference/@URI", node)),
                         First(one.Strings(compression + "@Method", node)),
                         First(one.Strings(compression + "@OriginalLength", node))});
    }
  } catch (const std::exception& e) {
    return std::string("refused: ") + e.what();
  }
  return Show(records);
}

vro::EncryptedDataList Read(const std::string& document, std::size_t limit) {
  vro::ArchiveXmlReader source(std::make_unique<vro::testing::MemoryReader>(document));
  vro::xml::ParseBudget budget;
  return vro::ReadEncryptedData(source, "doc.xml", limit, budget);
}

// What the reader finds, or why it refused the document.
std::string ReadOutcome(const std::string& document) {
  try {
    const auto read = Read(document, 1000000);
    EXPECT_FALSE(read.over_limit);
    return Show(read.records);
  } catch (const std::exception& e) {
    return std::string("refused: ") + e.what();
  }
}

std::string Repeat(const std::string& text, int times) {
  std::string repeated;
  for (int i = 0; i < times; ++i) repeated += text;
  return repeated;
}

const std::string kRoot =
    R"(<encryption xmlns="urn:oasis:names:tc:opendocument:xmlns:container" xmlns:enc="http://www.w3.org/2001/04/xmlenc#" xmlns:c="http://www.idpf.org/2016/encryption#compression">)";

std::string Record(const std::string& inside) { return "<enc:EncryptedData>" + inside + "</enc:EncryptedData>"; }

const std::string kFull =
    R"(<enc:EncryptionMethod Algorithm="alg"/><enc:EncryptionProperties><enc:EncryptionProperty>)"
    R"(<c:Compression Method="8" OriginalLength="12"/></enc:EncryptionProperty></enc:EncryptionProperties>)"
    R"(<enc:CipherData><enc:CipherReference URI="OEBPS/a.xhtml"/></enc:CipherData>)";

TEST(EncryptedDataReaderTest, GivesWhatTheQueriesGive) {
  const std::string documents[] = {
      kRoot + Record(kFull) + "</encryption>",
      // Several records, some missing values, one in the wrong namespace, one too deep.
      kRoot + Record(kFull) + Record("") + "<EncryptedData xmlns=\"x\">" + kFull + "</EncryptedData><x>" +
          Record(kFull) + "</x>" + Record(R"(<enc:CipherData><enc:CipherReference URI="b"/></enc:CipherData>)") +
          "</encryption>",
      // The first element with the attribute counts; Method and OriginalLength are found apart.
      kRoot +
          Record(
              R"(<enc:EncryptionMethod/><enc:EncryptionMethod Algorithm="second"/>)"
              R"(<enc:CipherData><enc:CipherReference/><enc:CipherReference URI="u2"/></enc:CipherData>)"
              R"(<enc:CipherData><enc:CipherReference URI="u3"/></enc:CipherData>)"
              R"(<enc:EncryptionProperties><enc:EncryptionProperty><c:Compression Method="8"/></enc:EncryptionProperty>)"
              R"(<enc:EncryptionProperty><c:Compression OriginalLength="7" Method="0"/></enc:EncryptionProperty>)"
              R"(</enc:EncryptionProperties>)") +
          "</encryption>",
      // Steps in the wrong place or namespace, attributes with a namespace or an undeclared prefix.
      kRoot +
          Record(
              R"(<EncryptionMethod Algorithm="none"/><enc:CipherReference URI="stray"/>)"
              R"(<enc:EncryptionMethod xmlns:p="p" p:Algorithm="ns" q:Algorithm="undeclared"/>)"
              R"(<enc:CipherData><x:CipherReference xmlns:x="http://www.w3.org/2001/04/xmlenc#" URI="prefixed"/></enc:CipherData>)"
              R"(<enc:EncryptionProperties><c:Compression Method="9"/><enc:EncryptionProperty>)"
              R"(<Compression Method="1"/></enc:EncryptionProperty></enc:EncryptionProperties>)") +
          "</encryption>",
      // Character references, white space in values, comments, processing instructions,
      // CDATA and text, after a document type declaration that declares nothing.
      R"(<!DOCTYPE encryption PUBLIC "-//x//y" "encryption.dtd" [ ]>)" + kRoot + "<!-- c --><?pi x?>" +
          Record(R"(<enc:EncryptionMethod Algorithm="a&#x62;c&amp;"/> text <![CDATA[<enc:CipherData>]]>)"
                 R"(<enc:CipherData><enc:CipherReference URI="OEBPS/&#x65;.xhtml"/></enc:CipherData>)"
                 "<enc:EncryptionProperties><enc:EncryptionProperty><c:Compression OriginalLength=\"1\t2\n3\"/>"
                 "</enc:EncryptionProperty></enc:EncryptionProperties>") +
          Record("<enc:CipherData><enc:CipherReference/></enc:CipherData>") + "</encryption>",
      // Malformed markup, recovered.
      kRoot + Record(kFull) + Record(R"(<enc:EncryptionMethod Algorithm="x"><enc:CipherData>)"),
      kRoot + Record(kFull) + "</wrong>" + Record(kFull) + "</encryption>",
      // Another root.
      "<encryption>" + Record(kFull) + "</encryption>",
      "",
  };
  for (const auto& document : documents) {
    SCOPED_TRACE(document);
    EXPECT_EQ(ReadOutcome(document), ByQueries(document));
  }
}

// A document whose DTD has an internal subset is refused before the parser reads a byte
// of it, and lists nothing, as a document that cannot be parsed: whatever the subset
// holds, a hundred thousand names that recovery from an error would have the parser read
// included.
TEST(EncryptedDataReaderTest, AnInternalSubsetListsNothing) {
  auto subsets = test_support::HostileSubsets(100000);
  subsets.push_back({"an entity of a record", nullptr, "<!ENTITY r \"" + Record(kFull) + "\">"});
  subsets.push_back({"a comment", nullptr, "<!---->"});
  const std::string document = R"(<?xml version="1.0"?>)" + kRoot + Record(kFull) + "&r;</encryption>";
  for (const auto& subset : subsets) {
    SCOPED_TRACE(subset.shape);
    const std::string hostile = test_support::WithSubset(document, "encryption", subset);
    EXPECT_EQ(ReadOutcome(hostile), "");
    EXPECT_EQ(ByQueries(hostile), "refused: 'doc.xml' has a DTD internal subset");
  }
}

TEST(EncryptedDataReaderTest, StopsOnceTheLimitIsPassed) {
  const std::string document = kRoot + Repeat(Record(kFull), 5) + "</encryption>";
  EXPECT_FALSE(Read(document, 5).over_limit);
  EXPECT_EQ(Read(document, 5).records.size(), 5u);
  const auto over = Read(document, 4);
  EXPECT_TRUE(over.over_limit);
  EXPECT_EQ(over.records.size(), 4u);
}

}  // namespace
