#include "vizavev/formats/smil.h"

namespace vizavev::formats {

Smil::Smil(std::string_view text, std::string_view name, std::string folder) : folder_(std::move(folder)) {
  auto doc = xml::Document::parse(text, name);
  if (!doc.ok()) return;
  FirstText root = index(doc->root());
  root_ = keep(root);
  for (const xml::Element& audio : doc->all("audio")) {
    if (auto src = audio.attr("src")) audio_.add(std::string(*src));
  }
}

// Records the point of each id at or below `element` (the first element with an id wins),
// and gives the first text element there. The XML layer bounds the nesting depth, and with
// it this recursion.
Smil::FirstText Smil::index(const xml::Element& element) {
  size_t* point = nullptr;
  if (auto id = element.attr("id")) {
    const auto [at, added] = ids_.try_emplace(std::string(*id), kNoText);
    if (added) point = &at->second;
  }
  FirstText first;
  if (element.local_name() == "text") first.element = element;
  for (const xml::Element& child : element.children()) {
    FirstText below = index(child);
    if (!first.element) first = below;
  }
  if (point) *point = keep(first);
  return first;
}

// Keeps the src of `first`'s element, once, and gives where it is.
size_t Smil::keep(FirstText& first) {
  if (!first.element) return kNoText;
  if (first.kept == kNoText) {
    const std::optional<std::string_view> src = first.element->attr("src");
    srcs_.push_back(src ? std::optional<std::string>(*src) : std::nullopt);
    first.kept = srcs_.size() - 1;
  }
  return first.kept;
}

std::optional<std::string> Smil::text_of(const std::optional<std::string>& fragment) const {
  size_t point = root_;
  if (fragment) {
    if (auto it = ids_.find(*fragment); it != ids_.end()) point = it->second;
  }
  if (point == kNoText || !srcs_[point]) return std::nullopt;
  const std::string_view src = *srcs_[point];
  const size_t hash = src.find('#');
  std::string out = publication::join_normalize(folder_, src.substr(0, hash));
  if (hash != std::string::npos) out.append(src, hash);
  return out;
}

const Smil* SmilCache::get(publication::BookDocuments& documents, std::string_view path) {
  std::string key = publication::zip_entry_path(path);
  if (auto hit = files_.find(key); hit != files_.end()) return hit->second.get();
  auto bytes = documents.read(key);
  if (!bytes.ok()) return nullptr;
  auto smil = std::make_unique<const Smil>(*bytes, key, publication::dir_of(path));
  const Smil* out = smil.get();
  files_.emplace(std::move(key), std::move(smil));
  order_.push_back(out);
  return out;
}

}  // namespace vizavev::formats
