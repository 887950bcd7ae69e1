/*
 * Tests the XPath layer from two sides: XPathWrangler, which answers a prefixed query with strings
 * or node wrappers, and the XPathEvaluator beneath it, with its result types, misuse errors,
 * extension functions and "instance" variable. Each document comes from ParseXml. Wrangler queries
 * are judged only by what they return, so a query that fails shows up as an empty list rather than
 * an exception.
 */
#include "engine/xml/xpath_wrangler.h"

#include <gtest/gtest.h>
#include <libxml/xpathInternals.h>

#include <stdexcept>
#include <vector>

#include "engine/xml/namespaces.h"
#include "engine/xml/tests/memory_archive.h"
#include "engine/xml/xml_exception.h"
#include "engine/xml/xpath_evaluator.h"

namespace vro::xml {
namespace {

using Strings = std::vector<std::string>;
using vro::testing::ParseXml;

// Two rootfile elements sit in the default container namespace, so a query reaches them only
// through a bound prefix. The second full-path is the one that document order is checked against.
constexpr const char* kContainer = R"(<?xml version="1.0"?>
<container version="1.0" xmlns="urn:oasis:names:tc:opendocument:xmlns:container">
  <rootfiles>
    <rootfile full-path="OEBPS/a.opf" media-type="application/oebps-package+xml"/>
    <rootfile full-path="OEBPS/b.opf" media-type="application/oebps-package+xml"/>
  </rootfiles>
</container>)";

// A node set gives one string per node, and a string result gives exactly one, even when it is
// empty. Numbers, booleans, unparsable queries and unbound prefixes all give an empty list.
TEST(XPathWrangler, AnswersByResultType) {
  const XPathWrangler wrangler(ParseXml(kContainer), ContainerNamespaces());
  const std::pair<const char*, Strings> cases[] = {
      {"/ocf:container/@version", {"1.0"}},
      {"/ocf:container/ocf:rootfiles/ocf:rootfile/@full-path", {"OEBPS/a.opf", "OEBPS/b.opf"}},
      // From the document node, a relative path reads like the absolute one.
      {"ocf:container/ocf:rootfiles/ocf:rootfile/@full-path", {"OEBPS/a.opf", "OEBPS/b.opf"}},
      {"string(//ocf:rootfile/@full-path)", {"OEBPS/a.opf"}},
      {"string(//ocf:missing)", {""}},
      {"count(//ocf:rootfile)", {}},
      {"count(//ocf:rootfile) = 2", {}},
      {"//rootfile/@full-path", {}},  // the elements are in the container namespace
      {"/opf:package", {}},           // prefix not registered
      {"//ocf:rootfile[", {}},        // does not parse
      {"//namespace::*", {}},         // namespace nodes die with the result: left out
  };
  for (const auto& [xpath, expected] : cases) {
    EXPECT_EQ(wrangler.Strings(xpath), expected) << xpath;
  }
}

TEST(XPathWrangler, NodesComeInDocumentOrderFromTheGivenContext) {
  auto doc = ParseXml(kContainer);
  const XPathWrangler wrangler(doc, ContainerNamespaces());
  // Dropping the test's own reference shows that the wrangler's shared_ptr alone keeps the
  // document readable.
  doc.reset();  // the wrangler keeps the document alive
  auto rootfiles = wrangler.Nodes("//ocf:rootfile");
  ASSERT_EQ(rootfiles.size(), 2u);
  EXPECT_EQ(rootfiles[0]->Name(), "rootfile");
  // Relative queries run from the node given: "@full-path" from the second rootfile gives only its
  // own value, and ".." from the first climbs to rootfiles.
  EXPECT_EQ(wrangler.Strings("@full-path", rootfiles[1]), Strings{"OEBPS/b.opf"});
  EXPECT_EQ(wrangler.Nodes("..", rootfiles[0]).at(0)->Name(), "rootfiles");
  // A string result is not a node set, so Nodes answers with nothing rather than throwing.
  EXPECT_TRUE(wrangler.Nodes("string(//ocf:rootfile/@full-path)").empty());
  EXPECT_TRUE(wrangler.Nodes("//ocf:rootfile[").empty());
}

TEST(XPathWrangler, PrefixMapsMatchTheDocumentsTheyQuery) {
  const char* encryption = R"(<encryption xmlns="urn:oasis:names:tc:opendocument:xmlns:container"
      xmlns:enc="http://www.w3.org/2001/04/xmlenc#" xmlns:ds="http://www.w3.org/2000/09/xmldsig#">
    <enc:EncryptedData>
      <enc:EncryptionMethod Algorithm="http://www.idpf.org/2008/embedding"/>
      <ds:KeyInfo><ds:KeyName>key</ds:KeyName></ds:KeyInfo>
      <enc:CipherData><enc:CipherReference URI="fonts/a.otf"/></enc:CipherData>
      <enc:EncryptionProperties><enc:EncryptionProperty>
        <Compression xmlns="http://www.idpf.org/2016/encryption#compression"
                     Method="8" OriginalLength="42"/>
      </enc:EncryptionProperty></enc:EncryptionProperties>
    </enc:EncryptedData>
  </encryption>)";
  const char* package = R"(<package xmlns="http://www.idpf.org/2007/opf" version="3.0">
    <metadata xmlns:dc="http://purl.org/dc/elements/1.1/"><dc:title>Title</dc:title></metadata>
  </package>)";

  const XPathWrangler whole(ParseXml(encryption), EncryptionNamespaces());
  auto data = whole.Nodes("/ocf:encryption/enc:EncryptedData");
  ASSERT_EQ(data.size(), 1u);
  EXPECT_EQ(whole.Strings("ds:KeyInfo/ds:KeyName", data[0]), Strings{"key"});

  // This second wrangler uses another prefix map over the same document. Matching goes by
  // namespace URI, so "dsig" reaches the elements the document writes with "ds", and "ns" reaches
  // Compression under its own default namespace.
  const XPathWrangler one(data[0]->Document(), EncryptedDataNamespaces());
  EXPECT_EQ(one.Strings("enc:CipherData/enc:CipherReference/@URI", data[0]), Strings{"fonts/a.otf"});
  EXPECT_EQ(one.Strings("dsig:KeyInfo/dsig:KeyName", data[0]), Strings{"key"});
  EXPECT_EQ(one.Strings(".//ns:Compression/@OriginalLength", data[0]), Strings{"42"});

  const XPathWrangler opf(ParseXml(package), PackageNamespaces());
  EXPECT_EQ(opf.Strings("/opf:package/opf:metadata/dc:title"), Strings{"Title"});
}

TEST(XPathEvaluator, ReportsResultTypesAndMisuse) {
  std::shared_ptr<const Document> doc = ParseXml(kContainer);
  XPathEvaluator evaluator("string(/*/@version)", doc);
  // Before any Evaluate there is no result, so both accessors throw InternalError.
  EXPECT_THROW(evaluator.StringResult(), InternalError);
  EXPECT_THROW(evaluator.NodeSetResult(), InternalError);

  auto type = XPathEvaluator::ObjectType::Undefined;
  ASSERT_TRUE(evaluator.Evaluate(nullptr, &type));
  EXPECT_EQ(type, XPathEvaluator::ObjectType::String);
  EXPECT_EQ(evaluator.StringResult(), "1.0");
  // After a string result, NodeSetResult throws std::domain_error, not the no-result error.
  EXPECT_THROW(evaluator.NodeSetResult(), std::domain_error);

  XPathEvaluator nodes("/*", doc);
  ASSERT_TRUE(nodes.Evaluate(doc, &type));
  EXPECT_EQ(type, XPathEvaluator::ObjectType::NodeSet);
  auto first = nodes.NodeSetResult();
  auto second = nodes.NodeSetResult();
  ASSERT_EQ(first.size(), 1u);
  // Each NodeSetResult call makes fresh wrappers, so the pointers differ while the wrapped node is
  // the same.
  EXPECT_NE(first[0], second[0]);
  EXPECT_EQ(first[0]->xml(), second[0]->xml());
  // StringResult on a node set gives the string value of its first node.
  EXPECT_EQ(nodes.StringResult(), first[0]->StringValue());

  XPathEvaluator broken("/*[", doc);
  EXPECT_FALSE(broken.Evaluate(doc, &type));
  EXPECT_EQ(type, XPathEvaluator::ObjectType::Undefined);
  EXPECT_THROW(broken.StringResult(), InternalError);
}

TEST(XPathEvaluator, ExtensionFunctionsRunUnderTheirEvaluator) {
  std::shared_ptr<const Document> doc = ParseXml(kContainer);
  XPathEvaluator evaluator("t:twice(count(/*)) + t:twice(20)", doc);
  ASSERT_TRUE(evaluator.RegisterNamespace("t", "urn:test"));
  int calls = 0;
  ASSERT_TRUE(evaluator.RegisterFunction("twice", "urn:test", [&](xmlXPathParserContext* context, int count) {
    ++calls;
    ASSERT_EQ(count, 1);
    // Pops the single argument as a number and pushes its double, speaking to libxml2 only through
    // the value stack.
    valuePush(context, xmlXPathNewFloat(2 * xmlXPathPopNumber(context)));
  }));
  auto type = XPathEvaluator::ObjectType::Undefined;
  ASSERT_TRUE(evaluator.Evaluate(nullptr, &type));
  EXPECT_EQ(type, XPathEvaluator::ObjectType::Number);
  EXPECT_EQ(evaluator.StringResult(), "42");
  EXPECT_EQ(calls, 2);

  // The variable "instance" is the evaluator itself.
  XPathEvaluator instance("$i:instance", doc);
  ASSERT_TRUE(instance.RegisterNamespace("i", kXPathInstanceNamespace));
  ASSERT_TRUE(instance.Evaluate(nullptr, &type));
  // The variable resolves to a user object, the evaluator itself, which is how CallExtension finds
  // its function table.
  EXPECT_EQ(type, XPathEvaluator::ObjectType::UserObject);

  // A function that throws, or one never registered, fails the evaluation.
  XPathEvaluator failing("t:fail() or t:missing()", doc);
  ASSERT_TRUE(failing.RegisterNamespace("t", "urn:test"));
  ASSERT_TRUE(failing.RegisterFunction("fail", "urn:test", [](xmlXPathParserContext*, int) {
    // CallExtension catches this and raises an XPath error instead, so Evaluate returns false and
    // nothing unwinds through libxml2.
    throw std::runtime_error("extension failed");
  }));
  EXPECT_FALSE(failing.Evaluate(nullptr, &type));
  XPathEvaluator unknown("t:missing()", doc);
  ASSERT_TRUE(unknown.RegisterNamespace("t", "urn:test"));
  // A function that was never registered fails the evaluation the same way.
  EXPECT_FALSE(unknown.Evaluate(nullptr, &type));
}

}  // namespace
}  // namespace vro::xml
