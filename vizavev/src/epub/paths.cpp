#include "epub/paths.h"

#include <utility>
#include <vector>

#include "util/text.h"

namespace vizavev::epub {

std::string zip_entry_path(std::string_view href) {
  return lossy_utf8(percent_decode(href.substr(0, href.find_first_of("?#"))));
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
  const size_t dot = path.rfind('.');
  const std::string_view ext = dot == std::string_view::npos ? path : path.substr(dot + 1);
  for (const auto& [known, type] : kTypes) {
    if (known == ext) return type;
  }
  return "application/octet-stream";
}

namespace {

std::vector<std::string_view> split_slash(std::string_view text) {
  std::vector<std::string_view> pieces;
  size_t start = 0;
  while (true) {
    const size_t slash = text.find('/', start);
    if (slash == std::string_view::npos) {
      pieces.push_back(text.substr(start));
      return pieces;
    }
    pieces.push_back(text.substr(start, slash - start));
    start = slash + 1;
  }
}

}  // namespace

std::string join_normalize(std::string_view base, std::string_view relative) {
  std::vector<std::string_view> segments;
  if (!base.empty()) segments = split_slash(base);
  for (std::string_view piece : split_slash(relative)) {
    if (piece.empty() || piece == ".") continue;
    if (piece == "..") {
      if (!segments.empty()) segments.pop_back();
      continue;
    }
    segments.push_back(piece);
  }
  std::string joined;
  for (size_t i = 0; i < segments.size(); ++i) {
    if (i) joined += '/';
    joined += segments[i];
  }
  return joined;
}

std::string dir_of(std::string_view path) {
  const size_t slash = path.rfind('/');
  if (slash == std::string_view::npos || slash == 0) return {};
  return std::string(path.substr(0, slash));
}

std::string node_text(const xml::Element& element) { return std::string(trim_ws(element.all_text())); }

}  // namespace vizavev::epub
