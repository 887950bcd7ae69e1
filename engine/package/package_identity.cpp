// The package's identifiers, version and the hooks a host installs: load events, handler
// lists and the media-support table.
#include <stdexcept>

#include "engine/iri/iri.h"
#include "engine/package/package.h"
#include "engine/property/property.h"
#include "engine/xml/namespaces.h"
#include "engine/xml/node.h"
#include "engine/xml/xpath_wrangler.h"

namespace vro {

std::string Package::PackageID() const {
  // Before Open has parsed a document there is nothing to query.
  if (!opf_document_) return {};
  // Text nodes of any element whose id equals the root's unique-identifier attribute; only the
  // first is kept, so an identifier split by child markup yields just its first run.
  const auto texts = XPathWrangler(opf_document_, xml::PackageNamespaces())
                         .Strings("//*[@id=/opf:package/@unique-identifier]/text()", nullptr);
  return texts.empty() ? std::string() : texts.front();
}

std::string Package::ModificationDate() const {
  const auto matches = PropertiesMatching(MakePropertyIRI("modified", "dcterms"));
  return matches.empty() ? std::string() : matches.front()->Value();
}

std::string Package::UniqueID() const {
  const std::string id = PackageID();
  // Without an identifier the result is empty, even when a modification date exists.
  if (id.empty()) return id;
  const std::string date = ModificationDate();
  return date.empty() ? id : id + "@" + date;
}

std::string Package::URLSafeUniqueID() const {
  std::string id = PackageID();
  if (id.empty()) return id;
  const std::string date = ModificationDate();
  if (date.empty()) return id;
  // A date shorter than ten bytes is kept whole.
  const std::string day = date.substr(0, 10);
  if (id.size() + day.size() + 1 > 255) {
    // An identifier of 300 bytes with a ten-byte day: 300 + 1 + 10 exceeds 255, so cut is 244, and
    // 244 + 1 + 10 gives exactly 255.
    size_t cut = 254 - day.size();
    // Never keep half of a UTF-8 character: back off to the start of the one cut into.
    while (cut > 0 && (static_cast<unsigned char>(id[cut]) & 0xC0) == 0x80) --cut;
    id.resize(cut);
  }
  return id + "_" + day;
}

std::string Package::Version() const {
  const auto root = opf_document_ ? opf_document_->Root() : nullptr;
  return root ? root->AttributeValue("version", "") : std::string();
}

void Package::SetLoadEventHandler(const LoadEventHandler& handler) { load_event_handler_ = handler; }

void Package::FireLoadEvent(const IRI& iri) const {
  if (!load_event_handler_) {
    throw std::runtime_error("No load event handler installed to load '" + iri.URIString() + "'");
  }
  const std::string path = iri.Path(true);
  // IRI paths begin with '/'; the base path does not, unless it is the archive root.
  const std::string folder = base_path_.starts_with('/') ? base_path_ : "/" + base_path_;
  // An empty base path, before Open has run, passes every IRI through unchanged.
  if (base_path_.empty() || path.starts_with(folder)) {
    load_event_handler_(iri);
    return;
  }
  // An IRI outside the folder is rebuilt under the package scheme, keeping its query and fragment.
  IRI in_package(IRI::PackageScheme, UniqueID(), base_path_, iri.Query(), iri.Fragment());
  // The leading '/' is dropped so the path is added as a component under the base path rather than
  // replacing it.
  in_package.AddPathComponent(path.starts_with('/') ? path.substr(1) : path);
  const auto [user, password] = iri.Credentials();
  // Credentials of the requested IRI carry over to the rebuilt one.
  in_package.SetCredentials(user, password);
  load_event_handler_(in_package);
}

void Package::AddHandler(const std::shared_ptr<PackageHandler>& handler) {
  // A null handler is ignored; handlers with equal keys are all kept, in call order.
  if (handler) handlers_[handler->Key()].push_back(handler);
}

void Package::SetMediaSupport(const MediaSupportTable& table) { media_support_ = table; }

void Package::SetMediaSupport(MediaSupportTable&& table) {
  media_support_ = std::move(table);
  table.clear();
}

}  // namespace vro
