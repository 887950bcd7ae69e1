#include "vizavev/formats/smil.h"

#include "base/book_limits.h"

namespace vizavev::formats {

namespace {

// What a string takes on the heap beyond its own object.
uint64_t heap_bytes(std::string_view text) { return text.size() < 16 ? 0 : text.size() + 17; }

}  // namespace

base::Result<bool> DistinctPaths::add(std::string path) {
  if (seen_.contains(path)) return false;
  TRY(base::check_manifest_text(bytes_ + path.size()));
  const uint64_t entry = path.size() + kEntryBytes;
  if (!held_.grow(entry)) return base::refusal(held_, base::check_manifest_text);
  bytes_ += path.size();
  seen_.insert(list_.emplace_back(std::move(path)));
  return true;
}

SmilPoint split_point(std::string_view href) {
  const size_t hash = href.find('#');
  if (hash == std::string_view::npos) return {std::string(href), std::nullopt};
  return {std::string(href.substr(0, hash)), std::string(href.substr(hash + 1))};
}

Smil::Smil(std::optional<xml::Element> root, std::string folder, const Fragments& wanted, const AudioSink& audio,
           base::OpenAccount& account)
    : folder_(std::move(folder)), held_(account) {
  if (!root) return;
  FirstText first = index(*root, wanted, audio);
  root_ = keep(first);
  if (!complete_) {
    // Let go whole: a map that is only cleared keeps its buckets.
    decltype(ids_)().swap(ids_);
    decltype(srcs_)().swap(srcs_);
    root_ = kNoText;
    held_.shrink(held_.bytes());
  }
}

// Records the point of each wanted id at or below `element` (the first element with it
// wins) while the account has room for it, gives the clips there to `audio`, and gives the
// first text element there. One walk does both: a file may hold millions of elements. The
// XML layer bounds the nesting depth, and with it this recursion.
Smil::FirstText Smil::index(const xml::Element& element, const Fragments& wanted, const AudioSink& audio) {
  size_t* point = nullptr;
  if (complete_ && !wanted.empty()) {
    if (auto id = element.attr("id"); id && wanted.contains(*id) && !ids_.contains(*id)) {
      // A node of the map, and its share of the buckets while they are made anew.
      if (held_.grow(80 + heap_bytes(*id))) {
        point = &ids_.try_emplace(std::string(*id), kNoText).first->second;
      } else {
        complete_ = false;
      }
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
  if (!first.element || !complete_) return kNoText;
  if (first.kept == kNoText) {
    const std::optional<std::string_view> src = first.element->attr("src");
    if (!base::make_room(srcs_, 1, held_) || !held_.grow(src ? heap_bytes(*src) : 0)) {
      complete_ = false;
      return kNoText;
    }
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

base::Status SmilCache::want(std::string_view path, std::string fragment) {
  auto [at, added] = wanted_.try_emplace(publication::zip_entry_path(path), Wanted{{}, base::Held(account_)});
  Wanted& wanted = at->second;
  if (wanted.fragments.contains(fragment)) return {};
  // A fragment in its set takes what a path in a list does, and so does the file's entry.
  const uint64_t more =
      fragment.size() + DistinctPaths::kEntryBytes + (added ? at->first.size() + DistinctPaths::kEntryBytes : 0);
  if (!wanted.held.grow(more)) return base::refusal(wanted.held, base::check_manifest_text);
  wanted.fragments.insert(std::move(fragment));
  return {};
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
  const auto doc = xml::Document::parse(std::move(bytes).value(), key, account_);
  const auto wanted = wanted_.extract(key);
  const Fragments none;
  // Each new clip goes into the book's list, and costs the book's documents what the list
  // holds for it; past either, the rest of the file's clips are let be.
  base::Status added;
  const Smil::AudioSink add_clip = [&](std::string_view src) {
    if (!added.ok()) return;
    auto clip = audio_->add(publication::join_normalize(folder, src));
    if (!clip.ok()) {
      added = clip.take_error();
    } else if (*clip) {
      added = documents.keep(key, audio_->list().back().size() + DistinctPaths::kEntryBytes);
    }
  };
  auto smil = std::make_unique<const Smil>(doc.ok() ? std::optional(doc->root()) : std::nullopt, folder,
                                           wanted ? wanted.mapped().fragments : none, audio_ ? add_clip : nullptr,
                                           account_);
  TRY(added);
  return files_.emplace(std::move(key), std::move(smil)).first->second.get();
}

}  // namespace vizavev::formats
