// The properties of a package or of one manifest item, with the prefixes that turn
// "prefix:reference" names into IRIs.
#pragma once

#include <cstddef>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "engine/iri/iri.h"
#include "engine/property/dc_type.h"
#include "engine/property/property.h"

namespace vro {

// An ordered list of properties (duplicates allowed), a prefix map that starts with the
// reserved prefixes, and a weak link to a parent holder: a manifest item's holder has
// its package's as parent. Prefixes always resolve through the parent; properties only
// when the caller asks (lookInParent). Once the parent is gone the holder acts as a
// root. Identifiers compare with the property's identifier as the left operand.
//
// Not thread-safe: a holder must not change while another thread reads it.
class PropertyHolder {
 public:
  using PropertyList = std::vector<std::shared_ptr<Property>>;

  PropertyHolder();
  explicit PropertyHolder(const std::shared_ptr<PropertyHolder>& parent);
  PropertyHolder(const PropertyHolder&) = delete;
  PropertyHolder(PropertyHolder&&) = delete;
  virtual ~PropertyHolder() = default;

  // Takes other's parent, and its properties (the same objects, owners unchanged) and
  // prefixes.
  virtual PropertyHolder& operator=(const PropertyHolder& other);
  // As above, leaving other with no parent, no properties and no prefixes at all.
  virtual PropertyHolder& operator=(PropertyHolder&& other);

  virtual std::size_t PropertyCount() const { return properties_.size(); }

  // Appends the property; its owner stays as it is. A null property is refused
  // (std::invalid_argument).
  virtual void AddProperty(const std::shared_ptr<Property>& property);
  virtual void AddProperty(std::shared_ptr<Property>&& property);
  // Takes ownership of a property that no shared pointer owns yet. One that a shared
  // pointer already owns is refused (std::logic_error), as two owners would free it twice.
  virtual void AddProperty(Property* property);

  // Appends other's properties in their order, each now owned by newOwner; other sees
  // the new owner too, as the objects are shared.
  virtual void AppendProperties(const PropertyHolder& other, const std::shared_ptr<PropertyHolder>& newOwner);
  // As above, and other is left without properties.
  virtual void AppendProperties(PropertyHolder&& other, const std::shared_ptr<PropertyHolder>& newOwner);

  // Removes the first property with the identifier; nothing when none has it.
  virtual void RemoveProperty(const IRI& identifier);
  // The same with MakePropertyIRI(reference, prefix); nothing for an unknown prefix.
  virtual void RemoveProperty(const std::string& reference, const std::string& prefix);

  // std::out_of_range for an index at or past PropertyCount, and the list unchanged.
  virtual std::shared_ptr<Property> PropertyAtIndex(std::size_t index) const;
  virtual void ErasePropertyAt(std::size_t index);

  // Whether a property has the identifier: own ones first, then up the parents.
  // A type looks for its element IRI, so Unset and Meta look for empty identifiers.
  virtual bool ContainsProperty(DCType type, bool lookInParent) const;
  virtual bool ContainsProperty(const IRI& identifier, bool lookInParent) const;
  // False for a prefix that no holder on the chain knows.
  virtual bool ContainsProperty(const std::string& reference, const std::string& prefix, bool lookInParent) const;
  virtual bool ContainsProperty(DCType type) const { return ContainsProperty(type, true); }
  virtual bool ContainsProperty(const IRI& identifier) const { return ContainsProperty(identifier, true); }
  virtual bool ContainsProperty(const std::string& reference, const std::string& prefix) const {
    return ContainsProperty(reference, prefix, true);
  }

  // The stem of the prefix, from this holder or the nearest parent that has it,
  // followed directly by reference; an empty IRI when no holder knows the prefix.
  IRI MakePropertyIRI(const std::string& reference, const std::string& prefix) const;
  // Properties whose identifier, or one of whose extension records, equals identifier:
  // this holder's in order, then the parent's and so on up. Empty for an empty IRI.
  PropertyList PropertiesMatching(const IRI& identifier, bool lookInParent) const;
  PropertyList PropertiesMatching(const IRI& identifier) const { return PropertiesMatching(identifier, true); }
  // Adds a prefix to this holder only; a prefix it knows already keeps its stem, so
  // the reserved prefixes cannot be redefined.
  void RegisterPrefixIRIStem(const std::string& prefix, const std::string& stem);

 private:
  std::weak_ptr<PropertyHolder> parent_;
  PropertyList properties_;
  // The prefixes registered beyond the reserved ones. Every holder knows the reserved
  // table until a move takes its prefixes; a flag stands for it, since a package holds
  // one holder per manifest item and copies of the table made most of their cost.
  std::map<std::string, std::string> prefixes_;
  bool reserved_ = true;
};

}  // namespace vro
