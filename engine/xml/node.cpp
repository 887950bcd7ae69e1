#include "engine/xml/node.h"

#include <cstdint>
#include <stdexcept>

#include "engine/xml/xml_exception.h"

namespace vro::xml {
namespace {

// What a document's _private slot holds while Node::Document's wrapper for it lives:
// the record keeps that wrapper alive until the owning Document goes.
struct WrapperRecord {
  static constexpr std::uint32_t kMagic = 0x52586D6C;
  static constexpr std::uint32_t kDead = 0xBAADF00D;
  std::uint32_t magic = kMagic;
  std::shared_ptr<Document> wrapper;
};

std::string TakeString(xmlChar* text) {
  if (text == nullptr) return {};
  std::string result(reinterpret_cast<const char*>(text));
  xmlFree(text);
  return result;
}

const xmlChar* XmlText(const std::string& text) { return reinterpret_cast<const xmlChar*>(text.c_str()); }

// XPath hands out namespace nodes as xmlNs records, whose layout differs from xmlNode's
// past the type field; no member beyond it may be read from them.
bool IsNamespace(const xmlNode* node) { return node->type == XML_NAMESPACE_DECL; }

}  // namespace

std::string Node::Name() const {
  if (node_ == nullptr || IsNamespace(node_) || node_->name == nullptr) return {};
  return reinterpret_cast<const char*>(node_->name);
}

std::string Node::AttributeValue(const std::string& name, const std::string& namespace_uri) const {
  if (node_ == nullptr || node_->type != XML_ELEMENT_NODE) return {};
  if (!namespace_uri.empty()) {
    if (xmlChar* value = xmlGetNsProp(node_, XmlText(name), XmlText(namespace_uri))) {
      return TakeString(value);
    }
  }
  // The first attribute of the name, as xmlGetProp finds it; a value held as one text
  // node is taken as it is, without the copy xmlGetProp would make.
  for (const xmlAttr* attribute = node_->properties; attribute != nullptr; attribute = attribute->next) {
    if (!xmlStrEqual(attribute->name, XmlText(name))) continue;
    const xmlNode* value = attribute->children;
    if (value != nullptr && value->next == nullptr &&
        (value->type == XML_TEXT_NODE || value->type == XML_CDATA_SECTION_NODE)) {
      return value->content != nullptr ? reinterpret_cast<const char*>(value->content) : std::string();
    }
    break;
  }
  return TakeString(xmlGetProp(node_, XmlText(name)));
}

std::string Node::StringValue() const {
  if (node_ == nullptr) return {};
  return TakeString(xmlNodeGetContent(node_));
}

std::shared_ptr<Document> Node::Document() const {
  if (node_ == nullptr || IsNamespace(node_) || node_->doc == nullptr) return {};
  xmlDoc* doc = node_->doc;
  if (doc->_private != nullptr) {
    auto* record = static_cast<WrapperRecord*>(doc->_private);
    if (record->magic != WrapperRecord::kMagic) {
      throw std::logic_error("XML _private already carries a value!");
    }
    return record->wrapper;
  }
  auto* record = new WrapperRecord{WrapperRecord::kMagic, std::make_shared<xml::Document>(doc)};
  doc->_private = record;
  return record->wrapper;
}

void Node::Unwrap(xmlNode* node) {
  if (node == nullptr) return;
  void*& slot = IsNamespace(node) ? reinterpret_cast<xmlNs*>(node)->_private : node->_private;
  auto* record = static_cast<WrapperRecord*>(slot);
  if (record == nullptr) return;
  slot = nullptr;
  if (record->magic != WrapperRecord::kMagic) return;
  record->wrapper->Detach();
  record->magic = WrapperRecord::kDead;
  delete record;
}

Document::Document(xmlDoc* document) : Node(reinterpret_cast<xmlNode*>(document)) {
  if (document == nullptr) throw InternalError("Failed to create new document");
}

Document::~Document() {
  xmlDoc* doc = xmlDocument();
  if (doc == nullptr) return;  // detached: the tree belongs to someone else
  // Node::Document's wrapper for this tree must not outlive it as a live pointer.
  Unwrap(reinterpret_cast<xmlNode*>(doc));
  xmlFreeDoc(doc);
}

std::shared_ptr<Element> Document::Root() const {
  xmlNode* root = xmlDocGetRootElement(xmlDocument());
  if (root == nullptr) return {};
  return std::make_shared<Element>(root);
}

}  // namespace vro::xml
