/*
 * Holds properties and prefixes and walks a weak parent chain. MakePropertyIRI tries the reserved
 * table, then this holder's own prefixes, then the parent. ContainsProperty and PropertiesMatching
 * search the holder's own list first and go to the parent only when lookInParent is set.
 * AppendProperties moves ownership onto a new holder. Assignment shares the same Property objects
 * rather than cloning them. A move clears reserved_, so the moved-from holder stops resolving even
 * the reserved prefixes. The parent is locked on each call, so a parent that has been freed simply
 * ends the chain.
 */
#include "engine/property/property_holder.h"

#include <algorithm>
#include <stdexcept>
#include <utility>

#include "engine/property/vocabularies.h"

namespace vro {

PropertyHolder::PropertyHolder() = default;

PropertyHolder::PropertyHolder(const std::shared_ptr<PropertyHolder>& parent) : parent_(parent) {}

PropertyHolder& PropertyHolder::operator=(const PropertyHolder& other) {
  // The parent is copied before the self check, which does no harm on self-assignment because the
  // value stays the same.
  parent_ = other.parent_;
  if (&other != this) {
    properties_ = other.properties_;
    prefixes_ = other.prefixes_;
    reserved_ = other.reserved_;
  }
  return *this;
}

PropertyHolder& PropertyHolder::operator=(PropertyHolder&& other) {
  if (&other == this) return *this;
  parent_ = std::exchange(other.parent_, {});
  properties_ = std::exchange(other.properties_, {});
  prefixes_ = std::exchange(other.prefixes_, {});
  // Clearing the flag drops the reserved table from the source, so afterwards that holder resolves
  // no prefix at all.
  reserved_ = std::exchange(other.reserved_, false);
  return *this;
}

void PropertyHolder::AddProperty(const std::shared_ptr<Property>& property) {
  if (!property) throw std::invalid_argument("AddProperty: null property");
  properties_.push_back(property);
}

void PropertyHolder::AddProperty(std::shared_ptr<Property>&& property) {
  if (!property) throw std::invalid_argument("AddProperty: null property");
  properties_.push_back(std::move(property));
}

void PropertyHolder::AddProperty(Property* property) {
  if (!property) throw std::invalid_argument("AddProperty: null property");
  // weak_from_this is filled in only once some shared_ptr owns the object. Building a shared_ptr
  // from the raw pointer below also links Self() to the new owner.
  if (!property->weak_from_this().expired()) {
    throw std::logic_error("AddProperty: property already owned by a shared pointer");
  }
  properties_.push_back(std::shared_ptr<Property>(property));
}

void PropertyHolder::AppendProperties(const PropertyHolder& other, const std::shared_ptr<PropertyHolder>& newOwner) {
  const PropertyList appended = other.properties_;  // other may be this holder
  // Owners are set from the copy before inserting, so a holder appended to itself does not iterate
  // a list that is growing; 3 properties become 6.
  for (const auto& property : appended) property->SetOwner(newOwner);
  properties_.insert(properties_.end(), appended.begin(), appended.end());
}

void PropertyHolder::AppendProperties(PropertyHolder&& other, const std::shared_ptr<PropertyHolder>& newOwner) {
  // Taking the whole list leaves other with none rather than with empty entries.
  const PropertyList appended = std::exchange(other.properties_, {});
  // Each entry gets the new owner before the entries are inserted. When other is this holder, its
  // list is already empty, so the same entries come back and only their owner changes.
  for (const auto& property : appended) property->SetOwner(newOwner);
  properties_.insert(properties_.end(), appended.begin(), appended.end());
}

void PropertyHolder::RemoveProperty(const IRI& identifier) {
  const auto found = std::find_if(properties_.begin(), properties_.end(),
                                  [&](const auto& p) { return p->Identifier() == identifier; });
  // Only the first match goes; later duplicates stay.
  if (found != properties_.end()) properties_.erase(found);
}

void PropertyHolder::RemoveProperty(const std::string& reference, const std::string& prefix) {
  const IRI identifier = MakePropertyIRI(reference, prefix);
  if (!identifier.IsEmpty()) RemoveProperty(identifier);
}

std::shared_ptr<Property> PropertyHolder::PropertyAtIndex(std::size_t index) const { return properties_.at(index); }

void PropertyHolder::ErasePropertyAt(std::size_t index) {
  // Checked here because erasing past the end of a vector is undefined; the list is left
  // untouched.
  if (index >= properties_.size()) throw std::out_of_range("ErasePropertyAt: Index out of range");
  properties_.erase(properties_.begin() + static_cast<std::ptrdiff_t>(index));
}

bool PropertyHolder::ContainsProperty(DCType type, bool lookInParent) const {
  // IRIForDCType gives an empty IRI for Unset and Meta, so those match properties whose identifier
  // is empty.
  return ContainsProperty(IRIForDCType(type), lookInParent);
}

bool PropertyHolder::ContainsProperty(const IRI& identifier, bool lookInParent) const {
  for (const auto& property : properties_) {
    if (property->Identifier() == identifier) return true;
  }
  const auto parent = parent_.lock();
  // The parent is tried only after every own property has failed to match.
  return lookInParent && parent && parent->ContainsProperty(identifier, true);
}

bool PropertyHolder::ContainsProperty(const std::string& reference, const std::string& prefix,
                                      bool lookInParent) const {
  const IRI identifier = MakePropertyIRI(reference, prefix);
  // An unknown prefix yields an empty IRI, which is rejected so that it cannot match properties
  // that have no identifier.
  return !identifier.IsEmpty() && ContainsProperty(identifier, lookInParent);
}

IRI PropertyHolder::MakePropertyIRI(const std::string& reference, const std::string& prefix) const {
  if (reserved_) {
    const auto& reserved = ReservedPrefixes();
    if (const auto stem = reserved.find(prefix); stem != reserved.end()) return IRI(stem->second + reference);
  }
  if (const auto stem = prefixes_.find(prefix); stem != prefixes_.end()) {
    return IRI(stem->second + reference);
  }
  const auto parent = parent_.lock();
  return parent ? parent->MakePropertyIRI(reference, prefix) : IRI();
}

PropertyHolder::PropertyList PropertyHolder::PropertiesMatching(const IRI& identifier, bool lookInParent) const {
  PropertyList matches;
  // With an empty IRI this holder adds nothing, and each parent returns nothing for the same
  // reason, so the result is empty.
  if (!identifier.IsEmpty()) {
    for (const auto& property : properties_) {
      if (property->Identifier() == identifier || property->HasExtensionWithIdentifier(identifier)) {
        matches.push_back(property);
      }
    }
  }
  const auto parent = parent_.lock();
  if (lookInParent && parent) {
    // Inherited matches are appended after this holder's, which keeps the nearest holder's
    // properties first.
    const PropertyList inherited = parent->PropertiesMatching(identifier, true);
    matches.insert(matches.end(), inherited.begin(), inherited.end());
  }
  return matches;
}

void PropertyHolder::RegisterPrefixIRIStem(const std::string& prefix, const std::string& stem) {
  // Reserved prefixes are refused while the flag is set. emplace keeps the first stem for a prefix
  // that is already registered.
  if (reserved_ && ReservedPrefixes().contains(prefix)) return;
  prefixes_.emplace(prefix, stem);
}

}  // namespace vro
