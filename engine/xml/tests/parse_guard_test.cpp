// The bounds every parse of a package document runs under, on documents of a few
// kilobytes to a few megabytes that libxml2 alone would take minutes or hours over.
#include "engine/xml/parse_guard.h"

#include <gtest/gtest.h>
#include <libxml/globals.h>
#include <libxml/xmlerror.h>

#include <string>

#include "engine/xml/tests/memory_archive.h"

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

// "<!ATTLIST a a0 CDATA 'v'>...", `count` attributes declared for the element a.
std::string Declared(int count, const std::string& type = "CDATA 'v'") {
  std::string declarations;
  for (int i = 0; i < count; ++i) declarations += "<!ATTLIST a a" + std::to_string(i) + " " + type + ">";
  return declarations;
}

// Declarations of every kind: an element, a notation, an unparsed entity and `entities`
// entities.
std::string Declarations(int entities) {
  std::string declarations = "<!ELEMENT b EMPTY><!NOTATION n SYSTEM 'n'><!ENTITY u SYSTEM 'u' NDATA n>";
  for (int i = 0; i < entities; ++i) declarations += "<!ENTITY e" + std::to_string(i) + " 'y'>";
  return declarations;
}

// "(n0|n1|...)", `count` names of a list.
std::string Choice(int count) {
  std::string list = "(n0";
  for (int i = 1; i < count; ++i) list += "|n" + std::to_string(i);
  return list + ")";
}

// Four levels of parameter entities, each referencing the one below ten times.
std::string ParameterEntityNest() {
  std::string declarations = "<!ENTITY % p0 '<!--x-->'>";
  for (int level = 1; level <= 4; ++level) {
    declarations +=
        "<!ENTITY % p" + std::to_string(level) + " '" + Repeat("&#37;p" + std::to_string(level - 1) + ";", 10) + "'>";
  }
  return declarations + "%p4;";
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
  const std::string big(100000, 'x');
  const std::string kExpansion =
      "refused: entity references and DTD defaults in 'doc.xml' add more than 4194304 bytes";
  const std::string kAttributes = "refused: an element of 'doc.xml' carries more than 200 attributes";
  const std::string kNamespaces = "refused: 'doc.xml' has more than 64 namespaces in scope";
  const std::string kJoined = "refused: entity references in 'doc.xml' join more than 268435456 bytes of text";
  const std::string kDiagnostics = "refused: 'doc.xml' draws more than 10000 parser errors and warnings";
  const std::string kParameterEntities = "refused: 'doc.xml' uses parameter entities";
  const std::string kDeclaredAttributes =
      "refused: the DTD of 'doc.xml' declares more than 200 attributes for one element";
  const std::string kNames =
      "refused: the DTD of 'doc.xml' lists more than 10000 names in its content models and enumerations";
  const std::string kTree = "refused: 'doc.xml' takes the book's documents past 268435456 bytes";
  struct Case {
    const char* shape;
    std::string xml;
    std::string outcome;
  };
  const Case cases[] = {
      {"an entity within the bound", "<!DOCTYPE a [<!ENTITY e '" + big + "'>]><a>" + Repeat("&e;", 40) + "</a>",
       "parsed: " + Repeat(big, 40)},
      {"an entity past the bound", "<!DOCTYPE a [<!ENTITY e '" + big + "'>]><a>" + Repeat("&e;", 42) + "</a>",
       kExpansion},
      // libxml2 bounds neither what one attribute value expands to nor how many do.
      {"an entity in attribute values",
       "<!DOCTYPE a [<!ENTITY e '" + big + "'>]><a>" + Repeat("<b v='" + Repeat("&e;", 90) + "'/>", 100000) + "</a>",
       kExpansion},
      {"a text entity referenced a million times",
       "<!DOCTYPE a [<!ENTITY e 'x'>]><a>" + Repeat("&e;", 1000000) + "</a>", kJoined},
      {"a text entity referenced a million times, each in an element",
       "<!DOCTYPE a [<!ENTITY e 'x'>]><a>" + Repeat("<b>&e;</b>", 1000000) + "</a>", kExpansion},
      {"a default attribute on a million elements",
       "<!DOCTYPE a [<!ATTLIST b v CDATA 'default'>]><a>" + Repeat("<b/>", 1000000) + "</a>", kExpansion},
      {"200 attributes", "<a" + Attributes(200) + ">x</a>", "parsed: x"},
      {"201 attributes", "<a" + Attributes(201) + ">x</a>", kAttributes},
      // Each attribute is checked against all the others: hours, without the bound.
      {"a million attributes", "<a" + Attributes(1000000) + ">x</a>", kAttributes},
      {"an element of an entity with 201 attributes, one value holding '>'",
       "<!DOCTYPE a [<!ENTITY e \"<b v='>'" + Attributes(200) + "/>\">]><a>&e;</a>",
       "refused: an element of an entity of 'doc.xml' carries more than 200 attributes"},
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
      // Validity errors come by a channel of their own.
      {"two million repeated xml:id values", "<a>" + Repeat("<b xml:id='i'/>", 2000000) + "x</a>", kDiagnostics},
      {"4,000 ID attributes declared for one element", "<!DOCTYPE a [" + Declared(4000, "ID #IMPLIED") + "]><a>x</a>",
       kDiagnostics},
      // Each reference joins the entity's text to the paragraph, which is copied to make
      // room: gigabytes copied for a few kilobytes.
      {"an entity's text joined to one paragraph 3,678 times",
       "<!DOCTYPE a [<!ENTITY e '" + std::string(1000, 'y') + "'>]><a>" + Repeat("&e;", 3678) + "</a>", kJoined},
      {"the same references in elements of their own",
       "<!DOCTYPE a [<!ENTITY e '" + std::string(1000, 'y') + "'>]><a>" + Repeat("<b>&e;</b>", 3000) + "</a>",
       "parsed: " + std::string(3000000, 'y')},
      // A few kilobytes of deflate make millions of nodes.
      {"400,000 elements of three attributes", "<a>" + Repeat("<b c='' d='' e=''/>", 400000) + "</a>", kTree},
      // The internal subset is read before the parser acts on it.
      {"a nest of parameter entities", "<!DOCTYPE a [" + ParameterEntityNest() + "]><a>x</a>", kParameterEntities},
      {"a parameter entity referenced 100,000 times",
       "<!DOCTYPE a [<!ENTITY % b '" + std::string(100000, ' ') + "'>" + Repeat("%b;", 100000) + "]><a>x</a>",
       kParameterEntities},
      {"an undeclared parameter entity", "<!DOCTYPE a [%p;]><a>x</a>", kParameterEntities},
      {"a parameter entity in an entity's value", "<!DOCTYPE a [<!ENTITY e 'x%p;'>]><a>&e;</a>", kParameterEntities},
      {"an external parameter entity", "<!DOCTYPE a [<!ENTITY % p SYSTEM 'p.dtd'>]><a>x</a>", kParameterEntities},
      {"a conditional section", "<!DOCTYPE a [<![INCLUDE[<!ENTITY e 'y'>]]>]><a>x</a>",
       "refused: 'doc.xml' uses conditional sections"},
      {"'%', ']' and '>' in a default, a comment and an instruction",
       "<!DOCTYPE a [<!ATTLIST a v CDATA '100% ]>'><!-- ]> % --><?pi ]> %?>]><a>x</a>", "parsed: x"},
      {"an internal subset of many reads", "<!DOCTYPE a [<!ENTITY e '" + big + big + "'>]><a>&e;</a>",
       "parsed: " + big + big},
      {"an internal subset past 4 MiB", "<!DOCTYPE a [<!ENTITY e '" + std::string(5 << 20, 'x') + "'>]><a>x</a>",
       "refused: the internal subset of 'doc.xml' is longer than 4194304 bytes"},
      {"200 attributes declared for one element", "<!DOCTYPE a [" + Declared(200) + "]><a>x</a>", "parsed: x"},
      {"201 attributes declared for one element", "<!DOCTYPE a [" + Declared(201) + "]><a>x</a>",
       kDeclaredAttributes},
      // Each default is applied to every start tag against all its attributes.
      {"100,000 attribute defaults for one element", "<!DOCTYPE a [" + Declared(100000) + "]><a>x</a>",
       kDeclaredAttributes},
      {"1,000 declarations", "<!DOCTYPE a [" + Declarations(997) + "]><a>x</a>", "parsed: x"},
      {"1,001 declarations", "<!DOCTYPE a [" + Declarations(998) + "]><a>x</a>",
       "refused: the DTD of 'doc.xml' has more than 1000 declarations"},
      // Each value of an enumeration is checked against all before it, and a content model
      // takes a node per name, before any handler hears of the declaration.
      {"an enumeration of 10,000 values", "<!DOCTYPE a [<!ATTLIST a v " + Choice(9999) + " #IMPLIED>]><a>x</a>",
       "parsed: x"},
      {"an enumeration of 100,000 values", "<!DOCTYPE a [<!ATTLIST a v " + Choice(100000) + " #IMPLIED>]><a>x</a>",
       kNames},
      {"a content model of a million names", "<!DOCTYPE a [<!ELEMENT a " + Choice(1000000) + ">]><a>x</a>", kNames},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.shape);
    const std::string outcome = Outcome(c.xml);
    EXPECT_EQ(outcome.substr(0, 200), c.outcome.substr(0, 200));
    EXPECT_EQ(outcome.size(), c.outcome.size());
  }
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
