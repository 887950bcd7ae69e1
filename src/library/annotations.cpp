/*
 * Reads and writes a book's annotations sidecar as raw text, without parsing it as JSON.
 * load_annotations returns nothing when the sidecar is absent. On any open, read or UTF-8 failure
 * it moves the file aside through keep_aside before reporting. save_annotations deletes the
 * sidecar for the empty-array text, refuses texts over kAnnotationsCap, and otherwise writes the
 * file atomically. annots_load and annots_save first resolve the open book's path from the slot,
 * then hand it to these two functions.
 */
#include "library/annotations.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>

#include "base/file.h"
#include "library/library.h"
#include "library/open_book.h"
#include "base/text.h"

namespace app {
namespace fs = std::filesystem;

namespace {

// Moves the sidecar that could not be read to the first free name "<sidecar>.unreadable",
// "<sidecar>.unreadable-1", ..., so that the next save cannot replace the reader's records.
// The moved name, or the system's text when it cannot be moved.
base::Result<fs::path> keep_aside(const fs::path& sidecar) {
  // At most 1000 names are tried; when every one is taken, the error carries the text for EEXIST.
  for (int n = 0; n < 1000; ++n) {
    fs::path aside = sidecar.native() + ".unreadable" + (n == 0 ? "" : "-" + std::to_string(n));
    // link() never replaces a file, so an earlier unreadable sidecar stays too.
    if (::link(sidecar.c_str(), aside.c_str()) == 0) {
      ::unlink(sidecar.c_str());
      return aside;
    }
    // Any failure other than a taken name ends the search at once, and the sidecar stays where it
    // was.
    if (errno != EEXIST) return base::err(base::os_error_text(errno));
  }
  return base::err(base::os_error_text(EEXIST));
}

}  // namespace

base::Result<std::optional<std::string>> load_annotations(const fs::path& book) {
  const fs::path path = sidecar_path(book, kAnnotsSuffix);
  // Every read failure goes through here, so the sidecar is moved aside before the error returns;
  // the message ends with the new file name, or with why the move failed.
  auto failure = [&path](const std::string& why) {
    auto aside = keep_aside(path);
    std::string kept = aside.ok() ? " (읽지 못한 주석 파일은 " + base::lossy_utf8(aside.value().filename().native()) +
                                        " 으로 옮겨 두었습니다)"
                                  : " (읽지 못한 주석 파일을 옮기지 못했습니다: " + aside.error() + ")";
    return base::err("주석을 읽지 못했습니다: " + why + kept);
  };
  const base::Fd fd(::open(path.c_str(), O_RDONLY | O_CLOEXEC));
  if (fd.get() < 0) {
    // A missing sidecar is not an error: the book has no annotations yet, and nothing is moved.
    if (errno == ENOENT) return std::optional<std::string>();
    return failure(base::os_error_text(errno));
  }
  auto read = base::read_all(fd);
  if (!read.ok()) return failure(read.error());
  std::string text = std::move(read).value();
  // Only valid UTF-8 is returned; for example, a Latin-1 byte in a label fails here, and the file
  // moves to its ".unreadable" name.
  if (!base::is_valid_utf8(text)) return failure("stream did not contain valid UTF-8");
  return std::optional<std::string>(std::move(text));
}

base::Status save_annotations(const fs::path& book, std::string_view json) {
  const fs::path path = sidecar_path(book, kAnnotsSuffix);
  // Only the exact text "[]" after trimming white space deletes, so "[ ]" is stored as it is;
  // deleting a sidecar that does not exist counts as success.
  if (base::trim_ws(json) == "[]") {
    if (::unlink(path.c_str()) == 0 || errno == ENOENT) return {};
    return base::err("주석 삭제 실패: " + base::os_error_text(errno));
  }
  // The cap is inclusive, and the sizes in the message are whole MiB rounded down, so 20 MiB plus
  // one byte reports 20MB.
  if (json.size() > kAnnotationsCap) {
    return base::err("주석 파일이 너무 큽니다(" + std::to_string(json.size() / 1048576) + "MB, 상한 " +
                     std::to_string(kAnnotationsCap / 1048576) + "MB). 이미지를 줄여 주세요.");
  }
  auto written = base::write_file_atomically(path, json);
  if (!written.ok()) return base::err("주석 저장 실패: " + written.error());
  return {};
}

base::Result<std::optional<std::string>> annots_load(OpenBook& slot) {
  auto path = open_book_path(slot);
  // Fails when no book is open, before any file is touched.
  if (!path.ok()) return path.take_error();
  return load_annotations(path.value());
}

base::Status annots_save(OpenBook& slot, std::string_view json) {
  auto path = open_book_path(slot);
  if (!path.ok()) return path.take_error();
  return save_annotations(path.value(), json);
}

}  // namespace app
