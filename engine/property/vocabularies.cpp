/*
 * Builds two read-only lookup tables on the first call and returns references to them afterwards:
 * the reserved prefixes, and the rendition terms keyed by the canonical text of their full IRI.
 * Function-local statics are initialised once, and C++11 makes that first build thread-safe.
 */
#include "engine/property/vocabularies.h"

#include "engine/iri/iri.h"

namespace vro {

const std::map<std::string, std::string>& ReservedPrefixes() {
  // The empty prefix resolves unprefixed properties to the package vocabulary.
  static const std::map<std::string, std::string> prefixes = {
      {"", PackageVocabularyIRI},
      {"dcterms", "http://purl.org/dc/terms/"},
      {"marc", "http://id.loc.gov/vocabulary/"},
      {"media", "http://www.idpf.org/epub/vocab/overlays/#"},
      {"onix", "http://www.editeur.org/ONIX/book/codelists/current.html#"},
      {"xsd", "http://www.w3.org/2001/XMLSchema#"},
  };
  return prefixes;
}

const std::map<std::string, RenditionValue>& RenditionValues() {
  // An immediately invoked lambda fills a temporary map, so the static itself can stay const.
  static const std::map<std::string, RenditionValue> values = [] {
    const struct {
      const char* vocabulary;
      const char* term;
      RenditionValue split;
    } rows[] = {
        {RenditionVocabularyIRI, "orientation-landscape", {"orientation", "landscape"}},
        {RenditionVocabularyIRI, "orientation-portrait", {"orientation", "portrait"}},
        {RenditionVocabularyIRI, "orientation-auto", {"orientation", "auto"}},
        {RenditionVocabularyIRI, "layout-reflowable", {"layout", "reflowable"}},
        {RenditionVocabularyIRI, "layout-pre-paginated", {"layout", "pre-paginated"}},
        {RenditionVocabularyIRI, "spread-none", {"spread", "none"}},
        {RenditionVocabularyIRI, "spread-landscape", {"spread", "landscape"}},
        {RenditionVocabularyIRI, "spread-portrait", {"spread", "portrait"}},
        {RenditionVocabularyIRI, "spread-both", {"spread", "both"}},
        {RenditionVocabularyIRI, "spread-auto", {"spread", "auto"}},
        {RenditionVocabularyIRI, "flow-auto", {"flow", "auto"}},
        {RenditionVocabularyIRI, "flow-paginated", {"flow", "paginated"}},
        {RenditionVocabularyIRI, "flow-scrolled-doc", {"flow", "scrolled-doc"}},
        {RenditionVocabularyIRI, "flow-scrolled-continuous", {"flow", "scrolled-continuous"}},
        // The page-spread terms keep the whole term as their value.
        {PackageVocabularyIRI, "page-spread-left", {"page-spread", "page-spread-left"}},
        {PackageVocabularyIRI, "page-spread-right", {"page-spread", "page-spread-right"}},
        {RenditionVocabularyIRI, "page-spread-center", {"page-spread", "page-spread-center"}},
    };
    std::map<std::string, RenditionValue> table;
    for (const auto& row : rows) {
      // Each key is the vocabulary and the term joined and canonicalised by IRI::URIString, so a
      // lookup must use the same canonical form. For example, RenditionVocabularyIRI plus
      // "spread-both" maps to {"spread", "both"}. On a duplicate key, emplace keeps the first row.
      table.emplace(IRI(std::string(row.vocabulary) + row.term).URIString(), row.split);
    }
    return table;
  }();
  return values;
}

}  // namespace vro
