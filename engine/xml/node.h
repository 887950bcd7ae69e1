// Shared wrappers over a libxml2 tree. A Document owns its native tree; Node and
// Element wrappers only point into it and must not outlive the Document that owns it.
// Wrappers are made fresh on every call, except the one Node::Document keeps per tree.
#pragma once

#include <libxml/tree.h>

#include <memory>
#include <string>

namespace vro::xml {

// Namespace names bound to the "xml" prefix and to "xmlns" declarations.
inline constexpr const char* kXMLNamespace = "http://www.w3.org/XML/1998/namespace";
inline constexpr const char* kXMLNSNamespace = "http://www.w3.org/2000/xmlns/";

class Document;

// Every wrapper is made with std::make_shared. Detach ends the wrapper's tie to its
// native object once that object is gone.
template <typename T>
class WrapperBase : public std::enable_shared_from_this<T> {
 public:
  WrapperBase() = default;
  WrapperBase(const WrapperBase&) = delete;
  WrapperBase& operator=(const WrapperBase&) = delete;
  virtual ~WrapperBase() = default;

  virtual void Detach() {}
};

class Node : public WrapperBase<Node> {
 public:
  explicit Node(xmlNode* node) : node_(node) {}

  void Detach() override { node_ = nullptr; }

  // Null once detached.
  xmlNode* xml() const { return node_; }

  // An element's local name; empty for a node without a name.
  std::string Name() const;
  // The attribute in `namespace_uri` when one is given and exists, else the first
  // attribute of that name in any namespace; empty when there is none.
  std::string AttributeValue(const std::string& name, const std::string& namespace_uri) const;
  // Text content: an element's descendant text, an attribute's value.
  std::string StringValue() const;
  // The wrapper of the node's document, the same one for every node of a tree; empty
  // when the node belongs to no document. It does not keep the tree alive: once the
  // owning Document is gone it is detached and frees nothing. (On a Document wrapper,
  // whose class name hides this member, call it as Node::Document().)
  std::shared_ptr<xml::Document> Document() const;

  // Ends the tie between a native node and the wrapper its _private slot holds (the
  // namespace record's slot for a namespace declaration): the wrapper is detached and
  // released, and the slot emptied. A slot holding anything else is only emptied.
  static void Unwrap(xmlNode* node);

 private:
  xmlNode* node_;
};

class Element : public Node {
 public:
  using Node::Node;
};

class Document : public Node {
 public:
  // Takes ownership of `document`; throws InternalError when it is null. Frees the tree
  // on destruction, unless detached first.
  explicit Document(xmlDoc* document);
  ~Document() override;

  xmlDoc* xmlDocument() const { return reinterpret_cast<xmlDoc*>(xml()); }

  // The root element, or empty when the document has none.
  std::shared_ptr<Element> Root() const;
};

}  // namespace vro::xml
