// One metadata property: an identifier IRI, its Dublin Core type and a text value.
#pragma once

#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "engine/model/pointer_type.h"
#include "engine/iri/iri.h"
#include "engine/property/dc_type.h"

namespace vro {

class PropertyHolder;

// Further data attached to a property, known by its identifier.
class PropertyExtensionRecord {
 public:
  explicit PropertyExtensionRecord(IRI identifier) : identifier_(std::move(identifier)) {}

  const IRI& Identifier() const { return identifier_; }

 private:
  IRI identifier_;
};

// Always made with std::make_shared, for the holder it belongs to; the holder link is
// weak. Set the identifier before the value: SetPropertyIdentifier may set the value.
class Property : public PointerType<Property>, public OwnedBy<PropertyHolder>, public XMLIdentifiable {
 public:
  using ExtensionList = std::vector<std::shared_ptr<PropertyExtensionRecord>>;

  explicit Property(const std::shared_ptr<PropertyHolder>& owner) : OwnedBy(owner) {}

  DCType Type() const { return type_; }
  const IRI& Identifier() const { return identifier_; }
  const std::string& Value() const { return value_; }
  void SetValue(std::string value) { value_ = std::move(value); }

  // Sets the identifier and the type it names. A rendition term that joins a name and a
  // value ("...rendition/#spread-both") becomes the name ("...rendition/#spread") and
  // sets the value ("both"); the type is taken from the term as given.
  void SetPropertyIdentifier(const IRI& identifier);

  ExtensionList& Extensions() { return extensions_; }
  const ExtensionList& Extensions() const { return extensions_; }
  // True when an extension record's identifier equals identifier (record on the left).
  bool HasExtensionWithIdentifier(const IRI& identifier) const;

 private:
  friend class PropertyHolder;  // hands properties over to another owner

  DCType type_ = DCType::Unset;
  std::string value_;
  ExtensionList extensions_;
  IRI identifier_;
};

}  // namespace vro
