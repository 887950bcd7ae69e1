// The one-pass reader of encryption.xml against the queries it stands for, run on a whole
// tree of the same document: the records and their values, or the refusal, must be the
// same, whatever the document does with entities, DTD defaults, namespaces or malformed
// markup.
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
    EXPECT_EQ(ReadOutcome(document), ByQueries(document));
  }
}

// Documents of a few kilobytes that entities or DTD defaults would make gigabytes of: the
// reader refuses those past the bound as the tree does, and reads the rest as the tree
// does, records in entity text included.
TEST(EncryptedDataReaderTest, EntityShapesAreReadOrRefusedAsByATree) {
  const std::string big(100000, 'x');
  const std::string record =
      "<enc:EncryptedData xmlns:enc='http://www.w3.org/2001/04/xmlenc#'><enc:EncryptionMethod Algorithm='ent'/>"
      "<enc:CipherData>"
      "<enc:CipherReference URI='OEBPS/r.xhtml'/></enc:CipherData></enc:EncryptedData>";
  const auto with = [](const std::string& declarations, const std::string& content) {
    return "<!DOCTYPE encryption [" + declarations + "]>" + kRoot + content + Record(kFull) + "</encryption>";
  };
  std::string laughs = "<!ENTITY l0 'lol'>";
  for (int i = 1; i <= 9; ++i) {
    laughs += "<!ENTITY l" + std::to_string(i) + " '" + Repeat("&l" + std::to_string(i - 1) + ";", 10) + "'>";
  }
  std::string wide = "<x";
  for (int i = 0; i < 1000; ++i) wide += " a" + std::to_string(i) + "=\"\"";
  wide += "/>";
  const std::string kFullRecord = "['alg' 'OEBPS/a.xhtml' '8' '12']";
  const std::string kPastTheBound = "refused: entity references and DTD defaults in 'doc.xml' add more than";
  struct Case {
    const char* shape;
    std::string document;
    std::string outcome;  // what the reader gives, or how its refusal begins
  };
  const Case cases[] = {
      {"a big entity referenced many times in one element",
       with("<!ENTITY e '" + big + "'>", "<x>" + Repeat("&e;", 3000) + "</x>"), kPastTheBound},
      {"a big entity referenced many times in attribute values",
       with("<!ENTITY e '" + big + "'>", Repeat("<x a='" + Repeat("&e;", 90) + "'/>", 1000)), kPastTheBound},
      {"a big default attribute on many elements", with("<!ATTLIST x a CDATA '" + big + "'>", Repeat("<x/>", 1000)),
       kPastTheBound},
      {"nested entities, a billion laughs", with(laughs, "<x>&l9;</x>"),
       "refused: entity references in 'doc.xml' loop or nest too deep"},
      {"nested entities within the bound",
       with("<!ENTITY a 'OEBPS/'><!ENTITY b '&a;t/'><!ENTITY c '&b;x.xhtml'>",
            Record("<enc:EncryptionMethod Algorithm='&c;'/>")),
       "['OEBPS/t/x.xhtml' - - -]" + kFullRecord},
      {"entity text of records within the bound", with("<!ENTITY r \"" + record + "\">", Repeat("&r;", 1000)),
       Repeat("['ent' 'OEBPS/r.xhtml' - -]", 1000) + kFullRecord},
      {"entity text of records past the bound", with("<!ENTITY r \"" + record + "\">", Repeat("&r;", 100000)),
       kPastTheBound},
      {"entity text of an element with too many attributes", with("<!ENTITY w '" + wide + "'>", "<x>&w;</x>"),
       "refused: an element of an entity of 'doc.xml' carries more than 200 attributes"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.shape);
    const std::string outcome = ReadOutcome(c.document);
    EXPECT_EQ(outcome, ByQueries(c.document));
    EXPECT_TRUE(outcome.starts_with(c.outcome)) << outcome.substr(0, 300);
  }
}

TEST(EncryptedDataReaderTest, StopsOnceTheLimitIsPassed) {
  // Read as the parser reports it, and, with a declaration, from the tree.
  for (const std::string prolog : {"", "<!DOCTYPE encryption [<!ENTITY e 'x'>]>"}) {
    SCOPED_TRACE(prolog);
    std::string document = prolog + kRoot;
    for (int i = 0; i < 5; ++i) document += Record(kFull);
    document += "</encryption>";
    EXPECT_FALSE(Read(document, 5).over_limit);
    EXPECT_EQ(Read(document, 5).records.size(), 5u);
    const auto over = Read(document, 4);
    EXPECT_TRUE(over.over_limit);
    EXPECT_EQ(over.records.size(), 4u);
  }
}

}  // namespace
