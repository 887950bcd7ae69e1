// The one-pass reader of encryption.xml against the queries it stands for, run on a whole
// tree of the same document: the records and their values, or the refusal, must be the
// same, whatever the document does with references or namespaces. A document that is not
// well formed lists nothing: it is refused, saying why.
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

// `text` `times` times, each '%' in it replaced by the number of the time.
std::string Repeated(const std::string& text, int times) {
  std::string repeated;
  for (int i = 0; i < times; ++i) {
    std::string one = text;
    one.replace(one.find('%'), 1, std::to_string(i));
    repeated += one;
  }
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
  };
  for (const auto& document : documents) {
    SCOPED_TRACE(document);
    EXPECT_EQ(ReadOutcome(document), ByQueries(document));
  }
}

// Records read from markup that is not well formed may be missing or name other
// resources, and an item read by a wrong record shows its stored bytes as its content, so
// such a document is refused with the parser's first error, and so is one past the
// parser's bounds or with a DTD, which no document reads.
TEST(EncryptedDataReaderTest, RefusesADocumentItCannotRead) {
  const std::string kNotWellFormed = "refused: 'doc.xml' is not well-formed XML (line 1: ";
  const std::string records = Record(kFull) + Record(kFull);
  struct Case {
    const char* shape;
    std::string document;
    std::string refusal;  // the start of it
  };
  std::vector<Case> cases = {
      {"a truncated record", kRoot + Record(kFull) + "<enc:EncryptedData><enc:CipherData>", kNotWellFormed},
      {"an unclosed CipherData",
       kRoot + Record(R"(<enc:CipherData><enc:CipherReference URI="a"/>)") + Record(kFull) + "</encryption>",
       kNotWellFormed + "Opening and ending tag mismatch"},
      {"a '<' in an attribute", kRoot + Record(R"(<enc:EncryptionMethod Algorithm="a<b"/>)") + "</encryption>",
       kNotWellFormed + "Unescaped '<' not allowed in attributes values"},
      {"a NUL between records", kRoot + Record(kFull) + std::string(1, '\0') + records + "</encryption>",
       kNotWellFormed},
      {"a stray end tag", kRoot + Record(kFull) + "</wrong>" + Record(kFull) + "</encryption>",
       kNotWellFormed + "Opening and ending tag mismatch"},
      {"an empty document", "", "refused: 'doc.xml' is not well-formed XML (line 1: Document is empty)"},
      {"a root in no namespace", "<encryption>" + Record(kFull) + "</encryption>",
       "refused: 'doc.xml' has the root element 'encryption', not OCF's encryption"},
      {"another root",
       R"(<container xmlns="urn:oasis:names:tc:opendocument:xmlns:container">)" + Record(kFull) + "</container>",
       "refused: 'doc.xml' has the root element 'container', not OCF's encryption"},
      {"201 attributes", kRoot + "<x" + Repeated(" a%=''", 201) + "/>" + records + "</encryption>",
       "refused: an element of 'doc.xml' carries more than 200 attributes"},
      {"65 namespaces", kRoot + "<x" + Repeated(" xmlns:p%='u'", 65) + "/>" + records + "</encryption>",
       "refused: 'doc.xml' has more than 64 namespaces in scope"},
      {"10,001 diagnostics", kRoot + Repeat("<x a='&u;'/>", 10001) + records + "</encryption>",
       "refused: 'doc.xml' draws more than 10000 parser errors and warnings"},
  };
  const std::string document = R"(<?xml version="1.0"?>)" + kRoot + Record(kFull) + "</encryption>";
  for (const auto& subset : test_support::HostileSubsets(100000)) {
    cases.push_back({subset.shape, test_support::WithSubset(document, "encryption", subset),
                     "refused: 'doc.xml' has a DTD internal subset"});
  }
  for (const auto& spelling : test_support::SubsetSpellings()) {
    cases.push_back({spelling.shape,
                     test_support::WithDoctype(document, test_support::Doctype(spelling, "encryption", "<!---->")),
                     spelling.malformed ? "refused: 'doc.xml' has a malformed document type declaration"
                                        : "refused: 'doc.xml' has a DTD internal subset"});
  }
  for (const Case& c : cases) {
    SCOPED_TRACE(c.shape);
    const std::string outcome = ReadOutcome(c.document);
    EXPECT_EQ(outcome.substr(0, c.refusal.size()), c.refusal) << outcome;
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
