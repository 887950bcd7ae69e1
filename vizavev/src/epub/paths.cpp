/*
 * Turns hrefs into ZIP entry names, reads one entry, picks a media type by extension, resolves a
 * relative href against a folder, and takes an element's trimmed text. join_normalize builds its
 * result in one string and counts its segments, so ".." can cut back to the previous "/" without
 * keeping a list of pieces.
 */
#include "epub/paths.h"

#include <utility>

#include "util/text.h"

namespace vizavev::epub {

std::string zip_entry_path(std::string_view href) {
  // Only the part before any query or fragment names an entry; "ch1.xhtml#sec" becomes
  // "ch1.xhtml".
  const std::string_view path = href.substr(0, href.find_first_of("?#"));
  // The usual href has nothing to decode or repair: skip the two copies.
  if (path.find('%') == std::string_view::npos && is_valid_utf8(path)) return std::string(path);
  return lossy_utf8(percent_decode(path));
}

Result<std::string> read_entry(const zip::Archive& archive, std::string_view name) {
  auto entry = archive.locate(name);
  if (!entry.ok()) return err("entry '" + std::string(name) + "' not found: " + entry.error());
  return archive.read(**entry);
}

std::string_view mime_for(std::string_view path) {
  static constexpr std::pair<std::string_view, std::string_view> kTypes[] = {
      {"xhtml", "application/xhtml+xml"},
      {"xht", "application/xhtml+xml"},
      {"html", "text/html"},
      {"htm", "text/html"},
      {"css", "text/css"},
      {"js", "text/javascript"},
      {"mjs", "text/javascript"},
      {"json", "application/json"},
      {"xml", "application/xml"},
      {"opf", "application/oebps-package+xml"},
      {"ncx", "application/x-dtbncx+xml"},
      {"smil", "application/smil+xml"},
      {"pdf", "application/pdf"},
      {"png", "image/png"},
      {"jpg", "image/jpeg"},
      {"jpeg", "image/jpeg"},
      {"gif", "image/gif"},
      {"svg", "image/svg+xml"},
      {"webp", "image/webp"},
      {"avif", "image/avif"},
      {"woff", "font/woff"},
      {"woff2", "font/woff2"},
      {"ttf", "font/ttf"},
      {"otf", "font/otf"},
      {"mp3", "audio/mpeg"},
      {"mp4", "audio/mp4"},
      {"m4a", "audio/mp4"},
      {"wav", "audio/wav"},
      {"ogg", "audio/ogg"},
      {"oga", "audio/ogg"},
      {"aac", "audio/aac"},
      {"opus", "audio/opus"},
      {"flac", "audio/flac"},
      {"webm", "audio/webm"},
  };
  // The extension is whatever follows the last ".", compared exactly with the table, so
  // "cover.JPG" matches nothing and gets octet-stream.
  const size_t dot = path.rfind('.');
  const std::string_view ext = dot == std::string_view::npos ? path : path.substr(dot + 1);
  for (const auto& [known, type] : kTypes) {
    if (known == ext) return type;
  }
  return "application/octet-stream";
}

std::string join_normalize(std::string_view base, std::string_view relative) {
  // Built in place: `joined` holds `segments` pieces separated by "/", none holding a "/".
  std::string joined;
  size_t segments = 0;
  auto push = [&](std::string_view piece) {
    if (segments++ > 0) joined += '/';
    joined += piece;
  };
  auto pop = [&] {
    // Popping with no segments is ignored, so "../a" against an empty base gives "a".
    if (segments == 0) return;
    --segments;
    // With segments left, everything from the last "/" goes; at zero the text is emptied outright,
    // since a single segment holds no "/".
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
  // An empty base is skipped because splitting it would push one empty piece and give the result a
  // leading "/".
  if (!base.empty()) for_each_piece(base, push);
  for_each_piece(relative, [&](std::string_view piece) {
    if (piece.empty() || piece == ".") return;
    if (piece == "..") {
      // Base "OEBPS/text" with "../img/a.png" pushes OEBPS and text, pops back to "OEBPS", then
      // pushes img and a.png, giving "OEBPS/img/a.png".
      pop();
    } else {
      push(piece);
    }
  });
  return joined;
}

std::string dir_of(std::string_view path) {
  const size_t slash = path.rfind('/');
  // Both "file.opf" and "/file.opf" give an empty folder; "OEBPS/content.opf" gives "OEBPS".
  if (slash == std::string_view::npos || slash == 0) return {};
  return std::string(path.substr(0, slash));
}

std::string node_text(const xml::Element& element) {
  std::string text = element.all_text();
  const std::string_view trimmed = trim_ws(text);
  // The text is copied a second time only when trimming removed something.
  return trimmed.size() == text.size() ? text : std::string(trimmed);
}

}  // namespace vizavev::epub
