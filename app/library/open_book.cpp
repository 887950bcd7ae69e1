/*
 * Gets books into the shared open-book slot and answers questions about what it holds. open_epub
 * admits a path only when it was picked or lies in the books folder with no ".." after the folder,
 * then parses it and swaps it in. library_open checks a stored book's name and file, loads it
 * through open_library_book, which touches its time and rewrites its sidecars, and swaps it in
 * unless the engine recorded a package error. Parsing runs outside the slot's lock, which covers
 * only the pointer swap or read; picked paths are checked under their own lock.
 */
#include "app/library/open_book.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>

#include "app/library/book_url.h"
#include "app/texts/error_text.h"
#include "vizavev/formats/open_any.h"
#include "app/library/library.h"
#include "app/library/path_compare.h"
#include "base/log.h"
#include "base/text.h"

namespace app {
namespace fs = std::filesystem;

namespace {

constexpr std::string_view kLog = "app_lib";
constexpr std::string_view kNotAllowed = "이 파일은 열 수 없습니다. 파일 열기 단추로 골라 주세요.";

}  // namespace

bool is_in_books_folder(std::string_view path, const fs::path& books) {
  if (!path_starts_with(path, books.native())) return false;
  auto components = path_components(path);
  // Skips the folder's own components: books "/d/books" and path "/d/books/a/../x" leave ["a",
  // "..", "x"], and the ".." rejects the path.
  auto rest = components.begin() + static_cast<std::ptrdiff_t>(path_components(books.native()).size());
  return std::find(rest, components.end(), "..") == components.end();
}

namespace {

bool is_picked(PickedPaths& picked, const std::string& path) {
  std::lock_guard lock(picked.mu);
  return std::any_of(picked.paths.begin(), picked.paths.end(),
                     [&](const std::string& p) { return same_path(p, path); });
}

void touch(const fs::path& path) {
  // Opens for writing without creating or truncating; a file that cannot be opened keeps its time,
  // silently.
  int fd = ::open(path.c_str(), O_WRONLY | O_CLOEXEC);
  if (fd < 0) return;
  ::futimens(fd, nullptr);
  ::close(fd);
}

}  // namespace

void swap_in(OpenBook& slot, vizavev::Book book) {
  // The book moves into shared ownership before the lock is taken. After the swap, `next` holds
  // the previous pointer; because it is declared before the lock, it is destroyed after the lock
  // is released.
  auto next = std::make_shared<const vizavev::Book>(std::move(book));
  std::lock_guard lock(slot.mu);
  slot.book.swap(next);
}

base::Result<std::string> open_book_path(OpenBook& slot) {
  std::lock_guard lock(slot.mu);
  if (!slot.book) return base::err("열린 책이 없습니다.");
  return vizavev::book_path(*slot.book);
}

bool is_open_book(OpenBook& slot, std::string_view path) {
  std::lock_guard lock(slot.mu);
  return slot.book && same_path(vizavev::book_path(*slot.book), path);
}

base::Result<std::string> open_epub(const std::string& path, const base::Result<fs::path>& books, PickedPaths& picked,
                                    OpenBook& slot) {
  if (!books.ok()) return base::err(books.error());
  if (!is_picked(picked, path) && !is_in_books_folder(path, books.value()))
    return base::err(std::string(kNotAllowed));
  TRY_ASSIGN(vizavev::Book book, vizavev::formats::open_any(path));
  swap_in(slot, std::move(book));
  return book_base_url();
}

base::Result<vizavev::Book> open_library_book(const fs::path& path) {
  // The touch comes before the UTF-8 check, so a rejected path still gets its time updated.
  touch(path);
  if (!base::is_valid_utf8(path.native())) return base::err("bad cache path");
  TRY_ASSIGN(vizavev::Book book, vizavev::formats::open_any(path.native()));
  save_cover_and_meta(book, path);
  return book;
}

base::Result<std::string> library_open(std::string_view file, const base::Result<fs::path>& books, OpenBook& slot) {
  if (!is_valid_book_name(file)) return base::err("잘못된 책 이름입니다.");
  if (!books.ok()) return base::err(books.error());
  const fs::path path = books.value() / std::string(file);
  struct stat st {};
  // stat follows symbolic links, so a link to a regular file passes.
  if (::stat(path.c_str(), &st) != 0 || !S_ISREG(st.st_mode)) {
    return base::err("이미 지워진 책입니다. 서재를 다시 열어 주세요.");
  }
  auto book = open_library_book(path);
  if (!book.ok()) {
    base::log::warn(kLog, "서재 열기 실패({}): {}", file, book.error());
    return base::err(user_message_for_error(book.error_kind(), book.error()).value_or(book.error()));
  }
  // Opening can succeed while carrying a package error; such a book is reported and never swapped
  // in.
  if (book->vireo_error) {
    const base::Error e = *book->vireo_error;
    base::log::warn(kLog, "서재 열기 실패({}): {}", file, e.text);
    // When this path is already the open book, the slot keeps it and the message says so.
    if (is_open_book(slot, path.native())) {
      return base::err("지금 읽고 있는 책입니다. 서재를 닫으면 이어서 볼 수 있습니다.");
    }
    return base::err(
        user_message_for_error(e.kind, e.text)
            .value_or("이 책은 지금 열 수 없습니다. 인터넷에 연결한 뒤 서재 페이지에서 다시 열어 주세요."));
  }
  swap_in(slot, std::move(book).value());
  return book_base_url();
}

}  // namespace app
