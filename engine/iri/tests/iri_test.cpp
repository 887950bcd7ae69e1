// IRIs: the three views, equality, and the changes through the URL form.
#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

#include "engine/iri/iri.h"

namespace vro {
namespace {

using Fields = std::vector<std::string>;

TEST(IRI, SplitsUrnsOfThreeFields) {
  const struct {
    std::string text;
    Fields urn;
  } cases[] = {
      {"urn:isbn:0000", {"urn", "isbn", "0000"}},
      {"urn::b", {"urn", "", "b"}},
      {"urn:a:b:c", {}},
      {"urn:a:", {}},  // an empty last field does not count
      {"urn:a::", {"urn", "a", ""}},
      {"URN:a:b", {}},
      {"http://h/a:b", {}},
  };
  for (const auto& c : cases) EXPECT_EQ(IRI(c.text).URNComponents(), c.urn) << c.text;
}

TEST(IRI, EqualityComparesUrnFieldsOrUrlTexts) {
  const struct {
    std::string left, right;
    bool equal;
  } cases[] = {
      {"urn:isbn:0000", "urn:isbn:0000", true},
      {"urn:isbn:0000", "urn:isbn:0001", false},
      {"HTTP://Example.COM/a/./b", "http://example.com/a/b", true},
      {"http://example.com:80/", "http://example.com", true},
      {"http://example.com/a", "http://example.com/a#f", false},
      // Failed parses compare their kept texts.
      {"http://a:99999/", "http://a:99999/", true},
      {"http://a:99999/", "http://a:99998/", false},
      // Text without a scheme gives empty IRIs, which equal each other.
      {"title", "../other", true},
      {"", "title", true},
      {"title", "http://example.com/", false},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(IRI(c.left) == IRI(c.right), c.equal) << c.left << " == " << c.right;
  }
  const IRI urn("urn:isbn:0000");
  EXPECT_TRUE(urn == urn);
  EXPECT_TRUE(IRI() == IRI(""));
}

TEST(IRI, EqualityIsDecidedByTheLeftOperand) {
  // The same URL text, but only the lower-case prefix makes a URN.
  const IRI urn("urn:a:b");
  const IRI upper("URN:a:b");
  ASSERT_EQ(urn.URIString(), upper.URIString());
  EXPECT_FALSE(urn == upper);
  EXPECT_TRUE(upper == urn);
  EXPECT_FALSE(urn == IRI("http://h/"));
  // A URN keeps its fields when its URL changes, and compares by them.
  IRI changed("urn:a:b");
  changed.SetFragment("x");
  EXPECT_TRUE(changed == urn);
  EXPECT_FALSE(upper == changed);
}

TEST(IRI, KeepsTheTextAndItsCanonicalForm) {
  const struct {
    std::string text, uri;
    bool empty;
  } cases[] = {
      {"HTTP://Example.COM/a/./b", "http://example.com/a/b", false},
      {"http://h", "http://h/", false},
      {"http://h\\a\\..\\b", "http://h/b", false},
      {"urn:isbn:0000", "urn:isbn:0000", false},
      {"ombrel://id/OPS/a.xhtml?q#f", "ombrel://id/OPS/a.xhtml?q#f", false},
      {"http://a:99999/", "", false},  // kept, but no canonical form
      {"title", "", true},
      {"barx", "", true},
      {"", "", true},
  };
  for (const auto& c : cases) {
    const IRI iri(c.text);
    EXPECT_EQ(iri.IRIString(), c.text);
    EXPECT_EQ(iri.URIString(), c.uri) << c.text;
    EXPECT_EQ(iri.IsEmpty(), c.empty) << c.text;
  }
  EXPECT_EQ(IRI().URIString(), "");
  EXPECT_TRUE(IRI().IsEmpty());
}

TEST(IRI, BuildsFromFiveParts) {
  const struct {
    std::string scheme, host, path, query, fragment, text;
  } cases[] = {
      {"http", "h", "a/b", "", "", "http://h/a/b"},
      {"http", "h", "/a", "", "", "http://h/a"},
      {"http", "h", "", "", "", "http://h/"},
      {"http", "h", "a", "q", "f", "http://h/a?q#f"},
      {"ombrel", "urn:x", "OPS", "", "", "ombrel://urn:x/OPS"},
      {"urn", "a:b", "c", "", "", "urn://a:b/c"},
  };
  for (const auto& c : cases) {
    const IRI iri(c.scheme, c.host, c.path, c.query, c.fragment);
    EXPECT_EQ(iri.IRIString(), c.text);
    EXPECT_TRUE(iri.URNComponents().empty()) << c.text;
  }
  const IRI built(IRI::PackageScheme, "book", "OPS/ch 1.xhtml", "a=1", "p2");
  EXPECT_EQ(built.URIString(), "ombrel://book/OPS/ch%201.xhtml?a=1#p2");
  EXPECT_EQ(built.Query(), "a=1");
  EXPECT_EQ(built.Fragment(), "p2");
  // A host that is not one (a colon with no port after it) leaves no canonical form.
  EXPECT_EQ(IRI(IRI::PackageScheme, "urn:x", "OPS", "", "").URIString(), "");
}

TEST(IRI, ReadsComponentsOfTheCanonicalForm) {
  const IRI iri("https://us%20er:p%40ss@h.example/a%20b/%ED%95%9C?q=1#top");
  EXPECT_EQ(iri.Credentials(), (std::pair<std::string, std::string>{"us%20er", "p%40ss"}));
  EXPECT_EQ(iri.Path(true), "/a%20b/%ED%95%9C");
  EXPECT_EQ(iri.Path(false), "/a b/한");
  EXPECT_EQ(IRI("http://h/%FF%41").Path(false),
            "/\xC3\xBF"
            "A");
  EXPECT_TRUE(iri.HasQuery());
  EXPECT_EQ(iri.Query(), "q=1");
  EXPECT_EQ(iri.Fragment(), "top");

  const IRI bare("http://h/?#");
  EXPECT_TRUE(bare.HasQuery());
  EXPECT_TRUE(bare.HasFragment());
  EXPECT_EQ(bare.Query(), "");
  for (const IRI& none : {IRI("http://h/"), IRI("title"), IRI()}) {
    EXPECT_FALSE(none.HasQuery());
    EXPECT_FALSE(none.HasFragment());
    EXPECT_EQ(none.Fragment(), "");
    EXPECT_EQ(none.Credentials(), (std::pair<std::string, std::string>{}));
  }
  EXPECT_EQ(IRI("title").Path(true), "");
  EXPECT_EQ(IRI("urn:isbn:0000").Path(true), "isbn:0000");
}

TEST(IRI, AddPathComponent) {
  const struct {
    std::string text, component, uri, pure;
  } cases[] = {
      {"http://h/a", "c", "http://h/a/c", "http://h/a/c"},
      {"http://h/a/", "c", "http://h/a/c", "http://h/a/c"},
      {"http://h", "c", "http://h/c", "http://h/c"},
      {"http://h/a", "c d", "http://h/a/c%20d", "http://h/a/c d"},
      // The component is a path: its dot steps resolve, "?" and "#" stay in it.
      {"http://h/a/b", "../c", "http://h/a/c", "http://h/a/b/../c"},
      {"http://h/a", "x?y#z", "http://h/a/x%3Fy%23z", "http://h/a/x?y#z"},
      // With a query or fragment, even a bare one, only the URL changes.
      {"http://h/a?q", "c", "http://h/a/c?q", ""},
      {"http://h/a#f", "c", "http://h/a/c#f", ""},
      {"http://h/a?", "c", "http://h/a/c?", ""},
      {"urn:isbn:0000", "c", "urn:isbn:0000/c", "urn:isbn:0000/c"},
      {"title", "c", "", "title/c"},
  };
  for (const auto& c : cases) {
    IRI iri(c.text);
    iri.AddPathComponent(c.component);
    EXPECT_EQ(iri.URIString(), c.uri) << c.text << " + " << c.component;
    EXPECT_EQ(iri.IRIString(), c.pure) << c.text << " + " << c.component;
  }
}

TEST(IRI, SetFragment) {
  const struct {
    std::string text, fragment, uri, pure;
  } cases[] = {
      {"http://h/p#y", "x", "http://h/p#x", "http://h/p#x"},
      {"http://h/p", "x", "http://h/p#x", "http://h/p#x"},
      {"http://h/p", "", "http://h/p", "http://h/p#"},
      {"http://h/p#y", "", "http://h/p", "http://h/p#"},
      {"http://h/p#a#b", "x", "http://h/p#x", "http://h/p#a#x"},
      {"http://h/p", "a b#c", "http://h/p#a%20b#c", "http://h/p#a b#c"},
      {"", "x", "", "#x"},
  };
  for (const auto& c : cases) {
    IRI iri(c.text);
    iri.SetFragment(c.fragment);
    EXPECT_EQ(iri.URIString(), c.uri) << c.text << " # " << c.fragment;
    EXPECT_EQ(iri.IRIString(), c.pure) << c.text << " # " << c.fragment;
  }
}

TEST(IRI, SetCredentials) {
  const struct {
    std::string text, user, password, uri;
  } cases[] = {
      {"http://h/a", "u", "p", "http://u:p@h/a"},
      {"http://u:p@h/a", "", "", "http://h/a"},
      {"http://h/a", "", "p", "http://:p@h/a"},
      {"http://h/a", "a@b", "c:d/", "http://a%40b:c%3Ad%2F@h/a"},
      {"ombrel://book/OPS", "u", "", "ombrel://u@book/OPS"},
      // No host to carry them.
      {"urn:isbn:0000", "u", "p", "urn:isbn:0000"},
      {"file:///a", "u", "p", "file:///a"},
  };
  for (const auto& c : cases) {
    IRI iri(c.text);
    iri.SetCredentials(c.user, c.password);
    EXPECT_EQ(iri.URIString(), c.uri) << c.text;
    EXPECT_EQ(iri.IRIString(), "");
  }
}

TEST(IRI, CopiesAreIndependent) {
  IRI original("http://h/a");
  IRI copy(original);
  IRI assigned;
  assigned = original;
  original.AddPathComponent("b");
  original.SetFragment("f");
  for (const IRI* iri : {&copy, &assigned}) {
    EXPECT_EQ(iri->URIString(), "http://h/a");
    EXPECT_EQ(iri->IRIString(), "http://h/a");
  }
  EXPECT_EQ(original.URIString(), "http://h/a/b#f");
}

}  // namespace
}  // namespace vro
