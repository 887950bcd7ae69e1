#include "vizavev/formats/smil.h"

#include "base/book_limits.h"

namespace vizavev::formats {

namespace {

// What a string takes on the heap beyond its own object.
uint64_t heap_bytes(std::string_view text) { return text.size() < 16 ? 0 : text.size() + 17; }

}  // namespace

base::Result<bool> DistinctPaths::add(std::string_view path) {
  if (seen_.contains(path)) return false;
  TRY(base::check_manifest_text(bytes_ + path.size()));
  const uint64_t entry = path.size() + kEntryBytes;
  if (!held_.grow(entry)) return base::refusal(held_, base::check_manifest_text);
  bytes_ += path.size();
  seen_.insert(list_.emplace_back(path));
  return true;
}

base::Status Fragments::add(std::string_view fragment) {
  if (find(fragment)) return {};
  const auto text_of = [this](uint32_t n) { return this->fragment(n); };
  std::optional<uint32_t> replaced;
  if (!base::make_room(text_, fragment.size(), held_) || !base::make_room(ends_, 1, held_) ||
      !index_.put(fragment, static_cast<uint32_t>(ends_.size()), text_of, held_, replaced)) {
    return base::refusal(held_, base::check_manifest_text);
  }
  text_.append(fragment);
  ends_.push_back(static_cast<uint32_t>(text_.size()));
  return {};
}

std::optional<uint32_t> Fragments::find(std::string_view fragment) const {
  return index_.find(fragment, [this](uint32_t n) { return this->fragment(n); });
}

std::string_view Fragments::fragment(uint32_t n) const {
  const uint32_t begin = n == 0 ? 0 : ends_[n - 1];
  return std::string_view(text_).substr(begin, ends_[n] - begin);
}

SmilPoint split_point(std::string_view href) {
  const size_t hash = href.find('#');
  if (hash == std::string_view::npos) return {href, std::nullopt};
  return {href.substr(0, hash), href.substr(hash + 1)};
}

base::Result<std::unique_ptr<const Smil>> Smil::read(std::optional<xml::Element> root, std::string folder,
                                                     Fragments wanted, const AudioSink& audio,
                                                     base::OpenAccount& account) {
  std::unique_ptr<Smil> smil(new Smil(std::move(folder), std::move(wanted), account));
  if (!root) return std::unique_ptr<const Smil>(std::move(smil));
  // Each point resolves as the root until an element with its id is found.
  if (smil->held_.grow(smil->wanted_.size() * sizeof(uint32_t))) {
    smil->points_.assign(smil->wanted_.size(), kNoId);
    FirstText first = smil->index(*root, audio);
    smil->root_ = smil->keep(first);
  } else {
    smil->room_ = false;
  }
  if (!smil->room_) return base::refusal(smil->held_, base::check_manifest_text);
  return std::unique_ptr<const Smil>(std::move(smil));
}

// Records the point of each wanted id at or below `element` (the first element with it
// wins), gives the clips there to `audio`, and gives the first text element there. One
// walk does both: a file may hold millions of elements. It stops once the account has no
// room for the points. The XML layer bounds the nesting depth, and with it this recursion.
Smil::FirstText Smil::index(const xml::Element& element, const AudioSink& audio) {
  uint32_t* point = nullptr;
  if (!points_.empty()) {
    if (const std::optional<std::string_view> id = element.attr("id")) {
      if (const std::optional<uint32_t> n = wanted_.find(*id); n && points_[*n] == kNoId) {
        point = &points_[*n];
        *point = kNoText;
      }
    }
  }
  FirstText first;
  if (element.named("text")) {
    first.element = element;
  } else if (audio && element.named("audio")) {
    if (auto src = element.attr("src")) audio(*src);
  }
  for (auto node = element.first_node(); node && room_; node = node->next()) {
    if (!node->is_element()) continue;
    FirstText below = index(node->element(), audio);
    if (!first.element) first = below;
  }
  if (point) *point = keep(first);
  return first;
}

// Keeps the src of `first`'s element, once, and gives where it is.
uint32_t Smil::keep(FirstText& first) {
  if (!first.element || !room_) return kNoText;
  if (first.kept == kNoText) {
    const std::optional<std::string_view> src = first.element->attr("src");
    if (!base::make_room(srcs_, 1, held_) || !held_.grow(src ? heap_bytes(*src) : 0)) {
      room_ = false;
      return kNoText;
    }
    srcs_.push_back(src ? std::optional<std::string>(*src) : std::nullopt);
    first.kept = static_cast<uint32_t>(srcs_.size() - 1);
  }
  return first.kept;
}

std::optional<std::string> Smil::text_of(std::optional<std::string_view> fragment) const {
  uint32_t point = root_;
  if (fragment && !points_.empty()) {
    if (const std::optional<uint32_t> n = wanted_.find(*fragment); n && points_[*n] != kNoId) point = points_[*n];
  }
  if (point == kNoText || !srcs_[point]) return std::nullopt;
  const std::string_view src = *srcs_[point];
  const size_t hash = src.find('#');
  std::string out = publication::join_normalize(folder_, src.substr(0, hash));
  if (hash != std::string::npos) out.append(src, hash);
  return out;
}

SmilCache::Files::value_type& SmilCache::file(std::string_view path) {
  if (last_ && path == last_path_) return *last_;
  std::string key = publication::zip_entry_path(path);
  auto at = files_.find(key);
  if (at == files_.end()) {
    at = files_.emplace(std::move(key), File{Fragments(account_), false, nullptr, base::Held(account_)}).first;
  }
  last_path_ = path;
  last_ = &*at;
  return *at;
}

base::Status SmilCache::want(std::string_view path, std::string_view fragment) {
  auto& [key, entry] = file(path);
  // A point asked of a file already read resolves as its root.
  if (entry.read) return {};
  // The file's entry takes what a path in a list does.
  if (entry.held.bytes() == 0 && !entry.held.grow(key.size() + DistinctPaths::kEntryBytes)) {
    return base::refusal(entry.held, base::check_manifest_text);
  }
  return entry.wanted.add(fragment);
}

base::Result<const Smil*> SmilCache::get(publication::BookDocuments& documents, std::string_view path) {
  // Named apart, not bound as a pair: the clip sink below takes the key.
  Files::value_type& at = file(path);
  const std::string& key = at.first;
  File& entry = at.second;
  if (entry.read) return entry.smil.get();
  // A file that cannot be read is tried once: reading it again would fail again, at the
  // same cost. One too large for a ceiling or for the account refuses the book.
  entry.read = true;
  auto bytes = documents.read(key);
  if (!bytes.ok()) {
    if (bytes.error_kind() == base::ErrorKind::kTooLarge) return bytes.take_error();
    return nullptr;
  }
  auto doc = xml::Document::parse(std::move(bytes).value(), key, account_);
  if (!doc.ok() && doc.error_kind() == base::ErrorKind::kTooLarge) return doc.take_error();
  std::string folder = publication::dir_of(path);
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
  auto smil = Smil::read(doc.ok() ? std::optional(doc->root()) : std::nullopt, folder, std::move(entry.wanted),
                         audio_ ? add_clip : nullptr, account_);
  TRY(added);
  TRY_ASSIGN(entry.smil, std::move(smil));
  return entry.smil.get();
}

}  // namespace vizavev::formats
