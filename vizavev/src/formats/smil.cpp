#include "vizavev/formats/smil.h"

#include "base/book_limits.h"

namespace vizavev::formats {

SmilPoint split_point(std::string_view href) {
  const size_t hash = href.find('#');
  if (hash == std::string_view::npos) return {std::string(href), std::nullopt};
  return {std::string(href.substr(0, hash)), std::string(href.substr(hash + 1))};
}

Smil::Smil(std::optional<xml::Element> root, std::string folder, const Fragments& wanted, const AudioSink& audio)
    : folder_(std::move(folder)) {
  if (!root) return;
  FirstText first = index(*root, wanted, audio);
  root_ = keep(first);
}

// Records the point of each wanted id at or below `element` (the first element with it
// wins), gives the clips there to `audio`, and gives the first text element there. One
// walk does both: a file may hold millions of elements. The XML layer bounds the nesting
// depth, and with it this recursion.
Smil::FirstText Smil::index(const xml::Element& element, const Fragments& wanted, const AudioSink& audio) {
  size_t* point = nullptr;
  if (!wanted.empty()) {
    if (auto id = element.attr("id"); id && wanted.contains(*id)) {
      const auto [at, added] = ids_.try_emplace(std::string(*id), kNoText);
      if (added) point = &at->second;
    }
  }
  FirstText first;
  const std::string_view name = element.local_name();
  if (name == "text") first.element = element;
  if (name == "audio" && audio) {
    if (auto src = element.attr("src")) audio(*src);
  }
  for (auto node = element.first_node(); node; node = node->next()) {
    if (!node->is_element()) continue;
    FirstText below = index(node->element(), wanted, audio);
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

void SmilCache::want(std::string_view path, std::string fragment) {
  wanted_[publication::zip_entry_path(path)].insert(std::move(fragment));
}

base::Result<const Smil*> SmilCache::get(publication::BookDocuments& documents, std::string_view path) {
  std::string key = publication::zip_entry_path(path);
  if (auto hit = files_.find(key); hit != files_.end()) return hit->second.get();
  TRY(documents.count(key));
  // A file that cannot be read is tried once: reading it again would fail again, at the
  // same cost.
  auto bytes = publication::read_entry(documents.archive(), key);
  if (!bytes.ok()) return files_.emplace(std::move(key), nullptr).first->second.get();
  std::string folder = publication::dir_of(path);
  const auto doc = xml::Document::parse(*bytes, key);
  const auto wanted = wanted_.extract(key);
  const Fragments none;
  // Each new clip goes into the manifest and stays in the list: both hold it. Past either,
  // the rest of the file's clips are let be.
  base::Status added;
  const Smil::AudioSink add_clip = [&](std::string_view src) {
    if (!added.ok() || !audio_->add(publication::join_normalize(folder, src))) return;
    added = base::check_manifest_text(audio_->bytes());
    if (added.ok()) added = documents.keep(key, audio_->list().back().size() + DistinctPaths::kEntryBytes);
  };
  auto smil = std::make_unique<const Smil>(doc.ok() ? std::optional(doc->root()) : std::nullopt, folder,
                                           wanted ? wanted.mapped() : none, audio_ ? add_clip : nullptr);
  TRY(added);
  return files_.emplace(std::move(key), std::move(smil)).first->second.get();
}

}  // namespace vizavev::formats
