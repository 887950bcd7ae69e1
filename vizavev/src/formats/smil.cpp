#include "vizavev/formats/smil.h"

namespace vizavev::formats {

namespace {

// What a string takes on the heap beyond its own object.
uint64_t heap_bytes(const std::string& text) { return text.size() < 16 ? 0 : text.capacity() + 17; }

}  // namespace

base::Status DistinctPaths::add(const std::string& path) {
  if (seen_.contains(path)) return {};
  bytes_ += path.size();
  TRY(base::check_manifest_text(bytes_));
  // A node of the set and an element of the list, each with its copy.
  if (!held_.grow(2 * (64 + heap_bytes(path)))) {
    return base::check_manifest_text(held_.bytes() + 2 * (64 + heap_bytes(path)),
                                     held_.bytes() + held_.account()->left());
  }
  seen_.insert(path);
  list_.push_back(path);
  return {};
}

Smil::Smil(std::string text, std::string_view name, std::string folder, base::OpenAccount& account)
    : folder_(std::move(folder)), audio_(account), held_(account) {
  auto doc = xml::Document::parse(std::move(text), name, account);
  if (!doc.ok()) return;
  FirstText root = index(doc->root());
  root_ = keep(root);
  for (const xml::Element& audio : doc->all("audio")) {
    const auto src = audio.attr("src");
    if (src && complete_ && !audio_.add(std::string(*src)).ok()) complete_ = false;
  }
  if (!complete_) {
    // Let go whole: a map that is only cleared keeps its buckets.
    decltype(ids_)().swap(ids_);
    decltype(srcs_)().swap(srcs_);
    audio_ = DistinctPaths(account);
    root_ = kNoText;
    held_.shrink(held_.bytes());
  }
}

// Records the point of each id at or below `element` (the first element with an id wins),
// and gives the first text element there. The XML layer bounds the nesting depth, and with
// it this recursion.
Smil::FirstText Smil::index(const xml::Element& element) {
  if (!complete_) return {};
  size_t* point = nullptr;
  if (auto id = element.attr("id")) {
    std::string key(*id);
    // A node of the map, and its share of the buckets while they are made anew.
    if (!held_.grow(80 + heap_bytes(key))) {
      complete_ = false;
      return {};
    }
    const auto [at, added] = ids_.try_emplace(std::move(key), kNoText);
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
  if (!first.element || !complete_) return kNoText;
  if (first.kept == kNoText) {
    const std::optional<std::string_view> src = first.element->attr("src");
    std::optional<std::string> kept = src ? std::optional<std::string>(*src) : std::nullopt;
    if (!base::make_room(srcs_, 1, held_) || !held_.grow(kept ? heap_bytes(*kept) : 0)) {
      complete_ = false;
      return kNoText;
    }
    srcs_.push_back(std::move(kept));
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
  auto smil = std::make_unique<const Smil>(std::move(bytes).value(), key, publication::dir_of(path), account_);
  const Smil* out = smil.get();
  files_.emplace(std::move(key), std::move(smil));
  order_.push_back(out);
  return out;
}

}  // namespace vizavev::formats
