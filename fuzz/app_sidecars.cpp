// The files the library keeps beside a book, read from the input: the meta sidecar and
// the annotations sidecar both hold the input's bytes. The meta sidecar reads as the
// strict JSON reader reads it, whichever parser the scan uses; the annotations come back
// byte for byte, or, when they cannot be read, are moved aside whole. Whatever is read is
// written back through the application's own writers and reads back the same.
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <optional>
#include <string>
#include <string_view>

#include "base/json.h"
#include "base/text.h"
#include "fuzz/check.h"
#include "fuzz/input_file.h"
#include "app/library/annotations.h"
#include "app/library/library.h"
#include "vizavev/book.h"

namespace {

namespace fs = std::filesystem;

void WriteFile(const fs::path& path, std::string_view bytes) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
  FUZZ_CHECK(out.good());
}

std::optional<std::string> ReadFile(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) return std::nullopt;
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// What the strict JSON reader makes of a meta sidecar: its string members, when the
// whole text is one JSON value.
std::optional<app::MetaSidecar> StrictMeta(std::string_view bytes) {
  const auto parsed = base::parse_json_strict(bytes);
  if (!parsed.ok()) return std::nullopt;
  const base::Json& json = parsed.value();
  auto text = [&](const char* key) -> std::optional<std::string> {
    if (!json.is_object() || !json.contains(key) || !json[key].is_string()) return std::nullopt;
    return json[key].get<std::string>();
  };
  return app::MetaSidecar{text("title"), text("author"), text("identifier")};
}

bool Same(const app::MetaSidecar& a, const app::MetaSidecar& b) {
  return a.title == b.title && a.author == b.author && a.identifier == b.identifier;
}

void CheckMeta(const fs::path& book, std::string_view bytes) {
  const fs::path path = app::sidecar_path(book, app::kMetaSuffix);
  WriteFile(path, bytes);
  const auto read = app::read_meta_sidecar(path);
  const auto strict = StrictMeta(bytes);
  FUZZ_CHECK(read.has_value() == strict.has_value());
  if (!read) return;
  FUZZ_CHECK(Same(*read, *strict));

  // Written again from a book whose metadata holds what was read.
  vizavev::Book written;
  written.source = vizavev::ZipSource{book.native()};
  base::Json metadata = base::Json::object();
  if (read->title) metadata["title"] = *read->title;
  if (read->author) metadata["author"] = *read->author;
  if (read->identifier) metadata["identifier"] = *read->identifier;
  written.manifest = base::to_json_text(base::Json{{"metadata", metadata}});
  app::save_cover_and_meta(written, book);
  const auto back = app::read_meta_sidecar(path);
  FUZZ_CHECK(back.has_value());
  FUZZ_CHECK(Same(*back, {read->title.value_or(""), read->author, read->identifier.value_or("")}));
}

void CheckAnnotations(const fs::path& book, std::string_view bytes) {
  const fs::path path = app::sidecar_path(book, app::kAnnotsSuffix);
  WriteFile(path, bytes);
  const auto loaded = app::load_annotations(book);
  if (!loaded.ok()) {
    // Only text that is not UTF-8 is unreadable here; it is kept aside, whole.
    FUZZ_CHECK(!base::is_valid_utf8(bytes));
    FUZZ_CHECK(!fs::exists(path));
    const fs::path aside = path.native() + ".unreadable";
    FUZZ_CHECK(ReadFile(aside) == std::string(bytes));
    fs::remove(aside);
    // With the unreadable text out of the way, the book has no annotations.
    const auto after = app::load_annotations(book);
    FUZZ_CHECK(after.ok() && !after.value().has_value());
    return;
  }
  FUZZ_CHECK(loaded.value() == std::string(bytes));
  FUZZ_CHECK(app::save_annotations(book, *loaded.value()).ok());
  const auto again = app::load_annotations(book);
  FUZZ_CHECK(again.ok());
  if (base::trim_ws(bytes) == "[]") {
    FUZZ_CHECK(!again.value().has_value());
  } else {
    FUZZ_CHECK(again.value() == std::string(bytes));
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view bytes(reinterpret_cast<const char*>(data), size);
  const fs::path book = fuzz::InputPath();
  CheckMeta(book, bytes);
  CheckAnnotations(book, bytes);
  // Nothing carries over to the next input.
  for (std::string_view suffix : {app::kMetaSuffix, app::kCoverSuffix, app::kAnnotsSuffix}) {
    fs::remove(app::sidecar_path(book, suffix));
  }
  return 0;
}
