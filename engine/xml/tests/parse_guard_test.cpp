// The bounds every parse of a package document runs under, on documents of a few
// kilobytes to a few megabytes that libxml2 alone would take minutes or hours over.
#include "engine/xml/parse_guard.h"

#include <gtest/gtest.h>
#include <libxml/SAX2.h>
#include <libxml/globals.h>
#include <libxml/xmlerror.h>

#include <string>

#include "engine/xml/archive_xml_reader.h"
#include "engine/xml/tests/memory_archive.h"
#include "test_support/internal_subsets.h"

namespace vro::xml {
namespace {

using vro::testing::ParseXml;

std::string Repeat(const std::string& text, int times) {
  std::string repeated;
  for (int i = 0; i < times; ++i) repeated += text;
  return repeated;
}

// " a0='' a1='' ...", `count` attributes.
std::string Attributes(int count) {
  std::string attributes;
  for (int i = 0; i < count; ++i) attributes += " a" + std::to_string(i) + "=''";
  return attributes;
}

// " xmlns:p0='u' xmlns:p1='u' ...", `count` namespace declarations.
std::string Namespaces(int count) {
  std::string declarations;
  for (int i = 0; i < count; ++i) declarations += " xmlns:p" + std::to_string(i) + "='u'";
  return declarations;
}

// "parsed: <the root's text>", or "refused: <why>".
std::string Outcome(const std::string& xml) {
  try {
    const auto document = ParseXml(xml);
    const auto root = document ? document->Root() : nullptr;
    return "parsed: " + (root ? root->StringValue() : std::string());
  } catch (const std::runtime_error& e) {
    return std::string("refused: ") + e.what();
  }
}

TEST(ParseGuard, RefusesWhatWouldCostFarMoreThanItsSize) {
  const std::string kAttributes = "refused: an element of 'doc.xml' carries more than 200 attributes";
  const std::string kNamespaces = "refused: 'doc.xml' has more than 64 namespaces in scope";
  const std::string kDiagnostics = "refused: 'doc.xml' draws more than 10000 parser errors and warnings";
  const std::string kTree = "refused: 'doc.xml' takes the book's documents past 268435456 bytes";
  struct Case {
    const char* shape;
    std::string xml;
    std::string outcome;
  };
  const Case cases[] = {
      {"200 attributes", "<a" + Attributes(200) + ">x</a>", "parsed: x"},
      {"201 attributes", "<a" + Attributes(201) + ">x</a>", kAttributes},
      // Each attribute is checked against all the others: hours, without the bound.
      {"a million attributes", "<a" + Attributes(1000000) + ">x</a>", kAttributes},
      {"64 namespaces", "<a" + Namespaces(64) + ">x</a>", "parsed: x"},
      {"65 namespaces", "<a" + Namespaces(65) + ">x</a>", kNamespaces},
      {"65 namespaces in nested elements",
       [] {
         std::string xml;
         for (int i = 0; i < 65; ++i) xml += "<a xmlns:p" + std::to_string(i) + "='u'>";
         for (int i = 0; i < 65; ++i) xml += "</a>";
         return xml;
       }(),
       kNamespaces},
      {"a million namespaces", "<a" + Namespaces(1000000) + ">x</a>", kNamespaces},
      // Each error is formatted and printed, and a few bytes make one.
      {"a thousand errors", "<a>" + Repeat("&u;", 1000) + "x</a>", "parsed: x"},
      {"a million errors", "<a>" + Repeat("&u;", 1000000) + "x</a>", kDiagnostics},
      {"a million errors before the root", Repeat("<?xml?>", 1000000) + "<a>x</a>", kDiagnostics},
      {"a million errors in an attribute value", "<a b='" + Repeat("&u;", 1000000) + "'>x</a>", kDiagnostics},
      // Validity errors come by a channel of their own.
      {"two million repeated xml:id values", "<a>" + Repeat("<b xml:id='i'/>", 2000000) + "x</a>", kDiagnostics},
      // A few kilobytes of deflate make millions of nodes.
      {"400,000 elements of three attributes", "<a>" + Repeat("<b c='' d='' e=''/>", 400000) + "</a>", kTree},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.shape);
    const std::string outcome = Outcome(c.xml);
    EXPECT_EQ(outcome.substr(0, 200), c.outcome.substr(0, 200));
    EXPECT_EQ(outcome.size(), c.outcome.size());
  }
}

const std::string kSubset = "refused: 'doc.xml' has a DTD internal subset";
const std::string kMalformed = "refused: 'doc.xml' has a malformed document type declaration";

// libxml2 builds a DTD's declarations before any handler hears of them, and recovering
// from an error it finds declarations where no reading of the subset ahead of it would:
// an enumeration of a hundred thousand names takes it minutes, and more overflow the
// stack. So a document type declaration is admitted only in the forms real documents
// carry, where the parser then reads no subset; every other spelling is refused where
// the parser reports the declaration, in every encoding, before a byte of a subset is read.
TEST(ParseGuard, AdmitsADocumentTypeDeclarationOnlyInTheFormsRealDocumentsCarry) {
  for (const auto& encoding : test_support::DocumentEncodings()) {
    SCOPED_TRACE(std::string(encoding.converter) + (encoding.mark_bytes ? " with a byte-order mark" : ""));
    for (const auto& spelling : test_support::AdmittedDoctypes()) {
      SCOPED_TRACE(spelling.shape);
      const std::string xml = test_support::Encoded(test_support::Doctype(spelling, "a") + "<a>x</a>", encoding);
      ASSERT_FALSE(xml.empty());
      EXPECT_EQ(Outcome(xml), "parsed: x");
    }
    for (const auto& spelling : test_support::SubsetSpellings()) {
      SCOPED_TRACE(spelling.shape);
      const std::string xml = test_support::Encoded(
          test_support::Doctype(spelling, "a", "<!ENTITY e 'read'><!ENTITY % p 'x'>%p;") + "<a>x&e;</a>", encoding);
      if (xml.empty()) continue;  // a character this encoding has not
      EXPECT_EQ(Outcome(xml), spelling.malformed ? kMalformed : kSubset);
    }
  }
}

TEST(ParseGuard, ReadsNoInternalSubset) {
  for (const auto& subset : test_support::HostileSubsets(100000)) {
    SCOPED_TRACE(subset.shape);
    EXPECT_EQ(Outcome(test_support::WithSubset(R"(<?xml version="1.0"?><a>x</a>)", "a", subset)), kSubset);
  }
  struct Case {
    const char* shape;
    std::string xml;
    std::string outcome;
  };
  const std::string enumeration = test_support::EnumerationDeclaration(100000);
  std::string escapes;
  for (int i = 0; i < 30000; ++i) escapes += "\x1b(B";
  const Case cases[] = {
      {"an entity", "<!DOCTYPE a [<!ENTITY e 'y'>]><a>&e;</a>", kSubset},
      {"a parameter entity", "<!DOCTYPE a [<!ENTITY % p 'y'>]><a>x</a>", kSubset},
      {"a comment", "<!DOCTYPE a [<!---->]><a>x</a>", kSubset},
      {"a subset that never ends", "<!DOCTYPE a [ " + enumeration, kSubset},
      {"a subset of white space that never ends", "<!DOCTYPE a [ ", kSubset},
      {"white space and more after an empty subset", "<!DOCTYPE a [ ] x [" + enumeration + "]><a>x</a>", kMalformed},
      // The escapes convert to nothing: the '[' comes tens of reads after the '>'.
      {"ISO-2022-JP escapes between the '>' and a subset",
       R"(<?xml version="1.0" encoding="ISO-2022-JP"?><!DOCTYPE a>)" + escapes + "[" + enumeration + "]><a>x</a>",
       kSubset},
      // The thousands of errors that end the parse do not keep it from the subset's '['.
      {"ten thousand errors before a subset", Repeat("<?xml?>", 10001) + "<!DOCTYPE a [" + enumeration + "]><a>x</a>",
       "refused: 'doc.xml' draws more than 10000 parser errors and warnings"},
      {"a subset of white space over many reads", "<!DOCTYPE a [" + std::string(100000, ' ') + "]><a>x</a>",
       "parsed: x"},
      {"no name", "<!DOCTYPE><a>x</a>", kMalformed},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.shape);
    EXPECT_EQ(Outcome(c.xml), c.outcome);
  }
}

// Should a subset get past the declaration's check, the first declaration or parameter-
// entity reference libxml2 reports refuses the document and stops the parser: the nest of
// parameter entities that libxml2 alone never finishes, and a subset of a hundred thousand
// small declarations, end at their first. Shown with the first check turned off.
TEST(ParseGuard, RefusesTheFirstDeclarationThatGetsPastTheDeclarationCheck) {
  const auto outcome = [](const std::string& xml) -> std::string {
    std::unique_ptr<xmlParserCtxt, decltype(&xmlFreeParserCtxt)> parser(xmlNewParserCtxt(), xmlFreeParserCtxt);
    ParseBudget budget;
    ParseGuard guard("doc.xml", parser.get(), nullptr, budget, true);
    parser->sax->internalSubset = xmlSAX2InternalSubset;  // the first check, off
    xmlDoc* doc = xmlCtxtReadMemory(parser.get(), xml.data(), static_cast<int>(xml.size()), "doc.xml", nullptr,
                                    kPackageParseOptions);
    const bool declared = doc != nullptr && doc->intSubset != nullptr && doc->intSubset->children != nullptr;
    xmlFreeDoc(doc);
    return guard.refusal().empty() ? "read" : "refused: " + guard.refusal() + (declared ? ", declared" : "");
  };
  std::string nest = "<!ENTITY % p0 '<!--x-->'>";
  for (int level = 1; level <= 4; ++level) {
    nest += "<!ENTITY % p" + std::to_string(level) + " '";
    for (int i = 0; i < 10; ++i) nest += "&#37;p" + std::to_string(level - 1) + ";";
    nest += "'>";
  }
  const std::string kDeclaration = "refused: 'doc.xml' has a DTD declaration";
  struct Case {
    const char* shape;
    std::string subset;
    std::string outcome;
  };
  const Case cases[] = {
      {"a nest of parameter entities", nest + "%p4;", kDeclaration},
      {"many small declarations", Repeat("<!ATTLIST x a CDATA 'v'>", 100000), kDeclaration},
      {"an element declaration", "<!ELEMENT x (a|b)*>", kDeclaration},
      {"an entity", "<!ENTITY e 'y'>", kDeclaration},
      {"a notation", "<!NOTATION n SYSTEM 'n'>", kDeclaration},
      {"an unparsed entity", "<!ENTITY u SYSTEM 'u' NDATA n>", kDeclaration},
      {"an enumeration", test_support::EnumerationDeclaration(1000), kDeclaration},
      {"a comment", "<!--x-->", kDeclaration},
      {"a processing instruction", "<?p x?>", kDeclaration},
      {"a parameter-entity reference", "%p;", "refused: 'doc.xml' has a parameter-entity reference"},
      {"white space", " \n ", "read"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.shape);
    EXPECT_EQ(outcome("<!DOCTYPE x [" + c.subset + "]><x>&e;</x>"), c.outcome);
  }
}

// Without recovery libxml2 reads on past the first fatal error with every handler silent;
// the guard's parse recovers all the same, and gives no document for one not well formed.
TEST(ParseGuard, AParseWithoutRecoveryReadsNoSubsetEither) {
  const auto parse = [](const std::string& xml) -> std::string {
    ArchiveXmlReader reader(std::make_unique<vro::testing::MemoryReader>(xml));
    try {
      const auto document = reader.xmlReadDocument("doc.xml", nullptr, 0);
      return document ? "parsed" : "no document";
    } catch (const std::runtime_error& e) {
      return std::string("refused: ") + e.what();
    }
  };
  EXPECT_EQ(parse("<a>x</a>"), "parsed");
  EXPECT_EQ(parse("<a>x</b>"), "no document");
  EXPECT_EQ(parse("<?xml version='1.0'?><?xml?><!DOCTYPE a [" + test_support::EnumerationDeclaration(100000) +
                  "]><a>x</a>"),
            kSubset);
}

// The guard takes the thread's diagnostics for its parse only: a handler the thread had
// hears nothing of the document, and has them back once the parse is over.
TEST(ParseGuard, HandsTheThreadsDiagnosticsBack) {
  int heard = 0;
  const xmlStructuredErrorFunc handler = [](void* context, xmlError*) { ++*static_cast<int*>(context); };
  xmlSetStructuredErrorFunc(&heard, handler);
  EXPECT_EQ(Outcome("<a>&u;x</a>"), "parsed: x");
  EXPECT_EQ(heard, 0);
  EXPECT_EQ(xmlStructuredError, handler);
  EXPECT_EQ(xmlStructuredErrorContext, &heard);
  xmlSetStructuredErrorFunc(nullptr, nullptr);
}

}  // namespace
}  // namespace vro::xml
