/*
 * Sets a property's identifier and type, rewriting any term found in the RenditionValues table
 * into a bare name plus a value, and searches the property's extension records by identifier.
 */
#include "engine/property/property.h"

#include <algorithm>

#include "engine/property/vocabularies.h"

namespace vro {

void Property::SetPropertyIdentifier(const IRI& identifier) {
  identifier_ = identifier;
  type_ = DCTypeFromIRI(identifier_);
  const auto& renditions = RenditionValues();
  // The lookup uses the full canonical text, so only an exact term splits.
  const auto row = renditions.find(identifier_.URIString());
  if (row == renditions.end()) return;
  identifier_.SetFragment(row->second.name);
  value_ = row->second.value;
}

bool Property::HasExtensionWithIdentifier(const IRI& identifier) const {
  return std::any_of(extensions_.begin(), extensions_.end(),
                     [&](const auto& record) { return record->Identifier() == identifier; });
}

}  // namespace vro
