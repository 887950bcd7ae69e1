// Opening books into the open-book slot, and reading what is open. A publication is
// parsed before the slot's lock is taken; the lock is held only to swap or to read.
#pragma once

#include <filesystem>
#include <string>
#include <string_view>

#include "app/state/app_state.h"
#include "vizavev/book.h"
#include "base/result.h"

namespace app {

// Puts `book` into the slot under its lock; the previous book is released there.
void swap_in(OpenBook& slot, vizavev::Book book);

// The open book's source path, or "열린 책이 없습니다." when none is open.
base::Result<std::string> open_book_path(OpenBook& slot);

// `path` lies in the books folder `books`: its components lead the path and no ".."
// follows them.
bool is_in_books_folder(std::string_view path, const std::filesystem::path& books);

// A book is open and its source path equals `path` component by component.
bool is_open_book(OpenBook& slot, std::string_view path);

// Opens a picked file, or a file under the books folder (`books`, the books_dir answer),
// and answers the book base URL. Texts: the books_dir texts, "이 파일은 열 수 없습니다.
// 파일 열기 단추로 골라 주세요." (not picked, outside the folder, or climbing out of it
// with ".."), the reading core's opening text. Neither touches the file nor writes sidecars.
base::Result<std::string> open_epub(const std::string& path, const base::Result<std::filesystem::path>& books,
                                    PickedPaths& picked, OpenBook& slot);

// Loads a stored book: sets its modification time to now (the library's "openedAt"),
// opens it and refreshes its sidecars. Does not touch the slot. "bad cache path" for a
// path that is not UTF-8, else the reading core's text.
base::Result<vizavev::Book> open_library_book(const std::filesystem::path& path);

// Opens the stored book `file` of the books folder into the slot and answers the book
// base URL; failures answer the user's sentence where one exists. A package the engine
// refused is never put in the slot.
base::Result<std::string> library_open(std::string_view file, const base::Result<std::filesystem::path>& books,
                                       OpenBook& slot);

}  // namespace app
