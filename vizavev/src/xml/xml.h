// The reading core's XML layer over pugixml.
//
// Rules: bytes are decoded as UTF-8 with invalid sequences replaced before parsing,
// whatever encoding the XML declaration names (a name no converter knows refuses the
// document); nothing is ever loaded from the network or from external files; entities are
// not substituted. One document type declaration without an internal subset (the plain
// doctypes of XHTML, NCX, DAISY) is accepted and ignored; one with an internal subset
// (entity declarations and the like) is refused as "XML with DTD detected". Names are
// matched by local name; namespaces are only compared where a caller asks for them.
//
// pugixml is far faster than a validating parser but lenient, so the prolog is read here
// and the well-formedness rules a strict parser applies are checked after parsing (see
// checker.h, prolog.h, names.h): a document is accepted or refused as the strict parser
// this layer once ran on (libxml2) accepted or refused it. A reference to an entity that
// an external DTD may declare is left out of the text, and ends a run of text like a
// comment does.
#pragma once

#include <pugixml.hpp>

#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "base/open_account.h"
#include "base/result.h"
#include "vizavev/xml/tree_size.h"

namespace vizavev::xml {

// How deep elements may nest, the root at depth 1. A deeper document is refused, as a
// strict parser refuses it without its "huge" option, so that the recursive walks of the
// readers stay shallow.
inline constexpr int kMaxElementDepth = 257;

class Element;

// One child node of an element: an element, text (character data or CDATA), or anything
// else (comments, processing instructions, unexpanded entity references).
class Node {
 public:
  explicit Node(pugi::xml_node node) : node_(node) {}

  bool is_element() const { return node_.type() == pugi::node_element; }
  bool is_text() const { return node_.type() == pugi::node_pcdata || node_.type() == pugi::node_cdata; }
  // The text of a text node; empty for other nodes.
  std::string_view text() const { return is_text() ? std::string_view(node_.value()) : std::string_view(); }
  // The element this node is; only valid when is_element().
  Element element() const;
  // The next node under the same parent.
  std::optional<Node> next() const;

 private:
  pugi::xml_node node_;
};

// A non-owning view of one element; valid while its Document lives.
class Element {
 public:
  explicit Element(pugi::xml_node node) : node_(node) {}

  std::string_view local_name() const;
  // Whether the local name is `local`, which holds no colon: cheaper than local_name() for
  // a walk that only looks for a few names.
  bool named(std::string_view local) const;
  // The namespace URI, or empty when the element has none.
  std::string_view namespace_uri() const;

  // The value of the first attribute whose local name is `local`, valid while the
  // Document lives.
  std::optional<std::string_view> attr(std::string_view local) const;
  // attr() of each of `locals` at once, into `values` (as many, each empty before): one
  // pass over the attributes for an element asked for several.
  void attrs(std::span<const std::string_view> locals, std::span<std::optional<std::string_view>> values) const;

  // Child elements, in document order.
  std::vector<Element> children() const;
  std::optional<Element> first_child(std::string_view local) const;
  // Descendant elements (not this one) with that local name, in document order.
  std::vector<Element> descendants(std::string_view local) const;
  std::optional<Element> first_descendant(std::string_view local) const;
  // The first child node of any kind.
  std::optional<Node> first_node() const;

  // The texts of all text and CDATA nodes below this element, joined in document order,
  // untrimmed.
  std::string all_text() const;
  // The text and CDATA nodes that open this element, joined, untrimmed; nothing when the
  // element is empty or starts with an element, a comment or the like.
  std::optional<std::string> leading_text() const;

  bool operator==(const Element& other) const { return node_ == other.node_; }

 private:
  friend class NamespaceScope;
  pugi::xml_node node_;
};

// The namespaces declared in scope along a walk of a tree from its root, which enters
// each element before its descendants and leaves it after them, so that an element's
// namespace costs what its own attributes do: namespace_uri() looks through every
// attribute of every ancestor, again for each element.
class NamespaceScope {
 public:
  // Brings the declarations of `element` into scope and gives its namespace URI, as
  // namespace_uri() gives it.
  std::string_view enter(const Element& element);
  // Takes the declarations of the element entered last out of scope.
  void leave();

 private:
  // Each prefix ("" for the default namespace) to the URIs declared for it, innermost last.
  std::unordered_map<std::string_view, std::vector<std::string_view>> uris_;
  std::vector<std::string_view> declared_;  // the prefixes declared, element by element
  std::vector<size_t> entered_;             // for each element entered, declared_'s size before it
};

class Document {
 public:
  // Parses `text`, decoded lossily as UTF-8, and lets it go. The document holds a copy of
  // its text (its tree points into it) and its tree, as `text` measured it, from `account`,
  // the open's, until it goes: both are taken before the tree is built, beside `text`
  // while it lasts. Errors are the parser's description; a text the account has no room
  // for fails with base::check_document_size's text, and a tree that could take more than
  // a structural document may (base::check_document_tree), or more than the account has
  // left beside the texts, with that function's text naming `name` (the document's
  // archive path).
  static base::Result<Document> parse(MeasuredText text, std::string_view name, base::OpenAccount& account);

  Element root() const;
  // The first element named `local` in the whole document, in document order.
  std::optional<Element> first(std::string_view local) const;
  std::vector<Element> all(std::string_view local) const;

 private:
  Document() = default;
  // The tree points into the text: both live and move together.
  std::unique_ptr<char[]> text_;
  std::unique_ptr<pugi::xml_document> doc_;
  base::Held held_;  // the text and the tree, in the open's account
};

}  // namespace vizavev::xml
