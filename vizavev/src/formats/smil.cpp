#include "vizavev/formats/smil.h"

#include "vizavev/publication/paths.h"

namespace vizavev::formats {
namespace {

// Records the id of `el` and of every element below it; the first in document order wins.
void index_ids(const xml::Element& el, std::unordered_map<std::string, xml::Element>& ids) {
  if (auto id = el.attr("id")) ids.try_emplace(std::string(*id), el);
  for (const xml::Element& child : el.children()) index_ids(child, ids);
}

}  // namespace

Smil::Smil(std::string_view text, std::string folder) : folder_(std::move(folder)) {
  auto doc = xml::Document::parse(text);
  if (!doc.ok()) return;
  doc_.emplace(std::move(doc).value());
  index_ids(doc_->root(), ids_);
  for (const xml::Element& audio : doc_->all("audio")) {
    if (auto src = audio.attr("src")) audio_.push_back(publication::join_normalize(folder_, *src));
  }
}

std::optional<std::string> Smil::text_of(const std::optional<std::string>& fragment) const {
  if (!doc_) return std::nullopt;
  std::optional<xml::Element> target;
  if (fragment) {
    if (auto it = ids_.find(*fragment); it != ids_.end()) target = it->second;
  }
  if (!target) target = doc_->root();

  const std::optional<xml::Element> text = target->local_name() == "text" ? target : target->first_descendant("text");
  if (!text) return std::nullopt;
  const std::optional<std::string_view> src = text->attr("src");
  if (!src) return std::nullopt;
  const size_t hash = src->find('#');
  std::string out = publication::join_normalize(folder_, std::string_view(*src).substr(0, hash));
  if (hash != std::string::npos) out.append(*src, hash);
  return out;
}

const Smil* SmilCache::get(const zip::Archive& archive, std::string_view path) {
  std::string key = publication::zip_entry_path(path);
  if (auto hit = files_.find(key); hit != files_.end()) return hit->second.get();
  auto bytes = publication::read_entry(archive, key);
  if (!bytes.ok()) return nullptr;
  auto smil = std::make_unique<const Smil>(*bytes, publication::dir_of(path));
  const Smil* out = smil.get();
  files_.emplace(std::move(key), std::move(smil));
  order_.push_back(out);
  return out;
}

}  // namespace vizavev::formats
