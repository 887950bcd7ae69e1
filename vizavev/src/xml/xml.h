// The reading core's XML layer over libxml2.
//
// Rules: bytes are decoded as UTF-8 with invalid sequences replaced before parsing;
// nothing is ever loaded from the network or from external files; entities are not
// substituted. A document type declaration without an internal subset (the plain
// doctypes of XHTML, NCX, DAISY) is accepted and ignored; one with an internal subset
// (entity declarations and the like) is refused as "XML with DTD detected". Names are
// matched by local name; namespaces are only compared where a caller asks for them.
#pragma once

#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/result.h"

struct _xmlNode;
struct _xmlDoc;

namespace vizavev::xml {

// A non-owning view of one element; valid while its Document lives.
class Element {
 public:
  explicit Element(_xmlNode* node) : node_(node) {}

  std::string_view local_name() const;
  // The namespace URI, or empty when the element has none.
  std::string_view namespace_uri() const;

  // The value of the first attribute whose local name is `local`.
  std::optional<std::string> attr(std::string_view local) const;

  // Child elements, in document order.
  std::vector<Element> children() const;
  std::optional<Element> first_child(std::string_view local) const;
  // Descendant elements (not this one) with that local name, in document order.
  std::vector<Element> descendants(std::string_view local) const;
  std::optional<Element> first_descendant(std::string_view local) const;

  // The texts of all text and CDATA nodes below this element, joined in document order,
  // untrimmed.
  std::string all_text() const;
  // The text and CDATA nodes that open this element, joined, untrimmed; nothing when the
  // element is empty or starts with an element, a comment or the like.
  std::optional<std::string> leading_text() const;

  _xmlNode* raw() const { return node_; }
  bool operator==(const Element& other) const { return node_ == other.node_; }

 private:
  _xmlNode* node_;
};

class Document {
 public:
  // Decodes `bytes` lossily as UTF-8, then parses. Errors are the parser's description.
  static base::Result<Document> parse(std::string_view bytes);

  Element root() const;
  // The first element named `local` in the whole document, in document order.
  std::optional<Element> first(std::string_view local) const;
  std::vector<Element> all(std::string_view local) const;

 private:
  struct Free {
    void operator()(_xmlDoc* doc) const;
  };
  explicit Document(_xmlDoc* doc) : doc_(doc) {}
  std::unique_ptr<_xmlDoc, Free> doc_;
};

}  // namespace vizavev::xml
