// The vocabularies every package shares: the IRIs of the Dublin Core elements, the
// prefixes that EPUB 3 reserves, and the rendition terms that join a property name and
// its value with a hyphen. Built once on first use, read-only, safe from any thread.
#pragma once

#include <map>
#include <string>

namespace vro {

// Default vocabulary of the properties attribute, the stem of the empty prefix.
inline constexpr char PackageVocabularyIRI[] = "http://idpf.org/epub/vocab/package/#";
inline constexpr char RenditionVocabularyIRI[] = "http://www.idpf.org/vocab/rendition/#";
// The dc prefix of package documents; element IRIs are this stem and the element name.
inline constexpr char DCElementsIRI[] = "http://purl.org/dc/elements/1.1/";

// Prefix to IRI stem: the empty prefix, "dcterms", "marc", "media", "onix" and "xsd".
// Every property holder starts with these, and a package cannot redefine them.
const std::map<std::string, std::string>& ReservedPrefixes();

// A rendition term split into a property name and its value: "spread-both" names the
// property "spread" with the value "both".
struct RenditionValue {
  std::string name;
  std::string value;
};

// Keyed by the canonical text (vro::IRI::URIString) of the full term IRI, the vocabulary
// followed by the term, so that the IRI of a property looks its term up directly.
const std::map<std::string, RenditionValue>& RenditionValues();

}  // namespace vro
