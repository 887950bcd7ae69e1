#include "vizavev/publication/paths.h"

#include <algorithm>
#include <utility>

#include "base/text.h"

namespace vizavev::publication {

base::Result<std::string> read_resource_entry(const zip::Archive& archive, std::string_view name) {
  auto entry = archive.locate(name);
  if (!entry.ok()) {
    return base::err("entry '" + std::string(name) + "' not found: " + entry.error(), entry.error_kind());
  }
  return archive.read(**entry);
}

base::Result<std::string> read_entry(const zip::Archive& archive, std::string_view name) {
  if (const zip::Entry* entry = archive.find(name)) TRY(base::check_document_size(name, entry->size));
  return read_resource_entry(archive, name);
}

BookDocuments::BookDocuments(const zip::Archive& archive)
    : archive_(archive), left_(std::min(base::expansion_limit(archive.file_size()), base::kBookDocumentsCeiling)) {}

base::Result<xml::MeasuredText> BookDocuments::read(std::string_view name) {
  // A name that is no entry, or one above the document ceiling, costs nothing: read_entry
  // refuses it.
  const zip::Entry* entry = archive_.find(name);
  const uint64_t counted = entry && entry->size <= kDocumentCeiling ? entry->size : 0;
  TRY(keep(name, counted));
  TRY_ASSIGN(std::string bytes, read_entry(archive_, name));
  xml::MeasuredText text(std::move(bytes));
  const uint64_t weight = text.tree_bytes() / base::kTreeBytesPerDocumentByte;
  if (weight > counted) {
    // Refused as all it weighs beside what was left before it.
    TRY(base::check_book_documents(name, weight, left_ + counted));
    left_ -= weight - counted;
  }
  return text;
}

base::Status BookDocuments::keep(std::string_view name, uint64_t size) {
  TRY(base::check_book_documents(name, size, left_));
  left_ -= size;
  return {};
}

base::Result<base::Json> read_json_entry(const zip::Archive& archive, std::string_view name, base::Held& held) {
  TRY_ASSIGN(const std::string bytes, read_entry(archive, name));
  TRY(base::hold_tree(held, name, bytes.size(), base::json_tree_bytes_at_most(bytes)));
  auto parsed = base::parse_json_strict(bytes, base::kMaxJsonMembers);
  held.shrink(bytes.size());
  if (!parsed.ok()) return base::err(std::string(name) + " 파싱 실패: " + parsed.error());
  return parsed;
}

namespace {

// Whether every piece of `relative` between slashes is a name (none empty, "." or ".."),
// so that joining only puts it after the base.
bool only_names(std::string_view relative) {
  size_t start = 0;
  for (size_t i = 0; i <= relative.size(); ++i) {
    if (i < relative.size() && relative[i] != '/') continue;
    const std::string_view piece = relative.substr(start, i - start);
    if (piece.empty() || piece == "." || piece == "..") return false;
    start = i + 1;
  }
  return true;
}

}  // namespace

std::string join_normalize(std::string_view base, std::string_view relative) {
  // The usual href: the base and the href's names, as they are.
  if (only_names(relative)) {
    std::string joined;
    joined.reserve(base.size() + relative.size() + 1);
    joined += base;
    if (!base.empty()) joined += '/';
    joined += relative;
    return joined;
  }
  // Built in place: `joined` holds `segments` pieces separated by "/", none holding a "/".
  std::string joined;
  size_t segments = 0;
  auto push = [&](std::string_view piece) {
    if (segments++ > 0) joined += '/';
    joined += piece;
  };
  auto pop = [&] {
    if (segments == 0) return;
    --segments;
    joined.resize(segments == 0 ? 0 : joined.rfind('/'));
  };
  // Calls `f` with each piece of `text` between slashes, empty ones included.
  auto for_each_piece = [](std::string_view text, auto&& f) {
    for (size_t start = 0;;) {
      const size_t slash = text.find('/', start);
      f(text.substr(start, slash == std::string_view::npos ? std::string_view::npos : slash - start));
      if (slash == std::string_view::npos) return;
      start = slash + 1;
    }
  };
  joined.reserve(base.size() + relative.size() + 1);
  if (!base.empty()) for_each_piece(base, push);
  for_each_piece(relative, [&](std::string_view piece) {
    if (piece.empty() || piece == ".") return;
    if (piece == "..") {
      pop();
    } else {
      push(piece);
    }
  });
  return joined;
}

std::string dir_of(std::string_view path) {
  const size_t slash = path.rfind('/');
  if (slash == std::string_view::npos || slash == 0) return {};
  return std::string(path.substr(0, slash));
}

std::string node_text(const xml::Element& element) {
  std::string text = element.all_text();
  const std::string_view trimmed = base::trim_ws(text);
  return trimmed.size() == text.size() ? text : std::string(trimmed);
}

}  // namespace vizavev::publication
