// The one-pass reader of encryption.xml against the queries it stands for, run on a tree
// of the same document: the records and their values must be the same, whatever the
// document does with entities, DTD defaults, namespaces or malformed markup.
#include <gtest/gtest.h>

#include "engine/package/encrypted_data_reader.h"
#include "engine/xml/namespaces.h"
#include "engine/xml/node.h"
#include "engine/xml/tests/memory_archive.h"
#include "engine/xml/xpath_wrangler.h"

namespace {

using vro::EncryptedDataValues;

std::optional<std::string> First(const std::vector<std::string>& values) {
  if (values.empty()) return std::nullopt;
  return values.front();
}

// What the queries find, element by element.
std::vector<EncryptedDataValues> ByQueries(const std::string& document) {
  std::vector<EncryptedDataValues> records;
  const auto tree = vro::testing::ParseXml(document);
  if (!tree) return records;
  const vro::XPathWrangler whole(tree, vro::xml::EncryptionNamespaces());
  for (const auto& node : whole.Nodes("/ocf:encryption/enc:EncryptedData", nullptr)) {
    const vro::XPathWrangler one(node->Document(), vro::xml::EncryptedDataNamespaces());
    const std::string compression = "./enc:EncryptionProperties/enc:EncryptionProperty/ns:Compression/";
    records.push_back({First(one.Strings("./enc:EncryptionMethod/@Algorithm", node)),
                       First(one.Strings("./enc:CipherData/enc:CipherReference/@URI", node)),
                       First(one.Strings(compression + "@Method", node)),
                       First(one.Strings(compression + "@OriginalLength", node))});
  }
  return records;
}

vro::EncryptedDataList Read(const std::string& document, std::size_t limit = 100) {
  vro::ArchiveXmlReader source(std::make_unique<vro::testing::MemoryReader>(document));
  return vro::ReadEncryptedData(source, "doc.xml", limit);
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

const std::string kRoot =
    R"(<encryption xmlns="urn:oasis:names:tc:opendocument:xmlns:container" xmlns:enc="http://www.w3.org/2001/04/xmlenc#" xmlns:c="http://www.idpf.org/2016/encryption#compression">)";

std::string Record(const std::string& inside) { return "<enc:EncryptedData>" + inside + "</enc:EncryptedData>"; }

const std::string kFull =
    R"(<enc:EncryptionMethod Algorithm="alg"/><enc:EncryptionProperties><enc:EncryptionProperty>)"
    R"(<c:Compression Method="8" OriginalLength="12"/></enc:EncryptionProperty></enc:EncryptionProperties>)"
    R"(<enc:CipherData><enc:CipherReference URI="OEBPS/a.xhtml"/></enc:CipherData>)";

TEST(EncryptedDataReaderTest, GivesWhatTheQueriesGive) {
  const std::string doctype =
      R"(<!DOCTYPE encryption [<!ENTITY u "OEBPS/e.xhtml"><!ENTITY rec "<enc:EncryptedData><enc:EncryptionMethod Algorithm='ent'/><enc:CipherData><enc:CipherReference URI='OEBPS/r.xhtml'/></enc:CipherData></enc:EncryptedData>">)"
      R"(<!ATTLIST enc:CipherReference URI CDATA "OEBPS/default.xhtml"><!ATTLIST c:Compression Method CDATA "0">]>)";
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
      // Entities, character references, white space in values, DTD defaults, comments,
      // processing instructions, CDATA and text.
      doctype + kRoot + "<!-- c --><?pi x?>" +
          Record(R"(<enc:EncryptionMethod Algorithm="a&#x62;c&amp;"/> text <![CDATA[<enc:CipherData>]]>)"
                 R"(<enc:CipherData><enc:CipherReference URI="&u;"/></enc:CipherData>)"
                 "<enc:EncryptionProperties><enc:EncryptionProperty><c:Compression OriginalLength=\"1\t2\n3\"/>"
                 "</enc:EncryptionProperty></enc:EncryptionProperties>") +
          Record("<enc:CipherData><enc:CipherReference/></enc:CipherData>") + "&rec;&rec;</encryption>",
      // Entity content that declares its own namespaces.
      R"(<!DOCTYPE encryption [<!ENTITY rec "<enc:EncryptedData xmlns:enc='http://www.w3.org/2001/04/xmlenc#'><enc:CipherData><enc:CipherReference URI='r'/></enc:CipherData></enc:EncryptedData>">]>)" +
          kRoot + "&rec;&rec;</encryption>",
      // Malformed markup, recovered.
      kRoot + Record(kFull) + Record(R"(<enc:EncryptionMethod Algorithm="x"><enc:CipherData>)"),
      kRoot + Record(kFull) + "</wrong>" + Record(kFull) + "</encryption>",
      // Another root.
      "<encryption>" + Record(kFull) + "</encryption>",
      "",
  };
  for (const auto& document : documents) {
    SCOPED_TRACE(document);
    const auto read = Read(document);
    EXPECT_FALSE(read.over_limit);
    EXPECT_EQ(Show(read.records), Show(ByQueries(document)));
  }
}

TEST(EncryptedDataReaderTest, StopsOnceTheLimitIsPassed) {
  std::string document = kRoot;
  for (int i = 0; i < 5; ++i) document += Record(kFull);
  document += "</encryption>";
  EXPECT_FALSE(Read(document, 5).over_limit);
  EXPECT_EQ(Read(document, 5).records.size(), 5u);
  const auto over = Read(document, 4);
  EXPECT_TRUE(over.over_limit);
  EXPECT_EQ(over.records.size(), 4u);
}

}  // namespace
