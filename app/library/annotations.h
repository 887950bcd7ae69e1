// The annotation store: the page's annotations text for a book, kept byte for byte in the
// sidecar "<book path>.annots.json" beside the book file, wherever that is.
#pragma once

#include <cstddef>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include "base/result.h"
#include "shell/paths.h"
#include "app/state/app_state.h"

namespace app {

inline constexpr size_t kAnnotationsCap = 20971520;  // 20 MiB; a text of exactly this passes

// The sidecar's text, nothing when there is none, or "주석을 읽지 못했습니다: {}". A
// sidecar read whole that is not UTF-8 is moved aside to "<sidecar>.unreadable" (or "-1",
// "-2", ... after it) and the text names that file, so the page's next save, which starts
// from an empty list, never replaces the reader's records. A sidecar that cannot be opened
// or read stays where it is: the failure may pass.
base::Result<std::optional<std::string>> load_annotations(const std::filesystem::path& book);

// "[]" (white space around it allowed) deletes the sidecar; anything else up to the cap
// replaces it atomically. Texts: "주석 삭제 실패: {}", "주석 파일이 너무 큽니다({}MB,
// 상한 {}MB). 이미지를 줄여 주세요.", "주석 저장 실패: {}". A failure leaves the previous
// sidecar as it was.
base::Status save_annotations(const std::filesystem::path& book, std::string_view json);

// Where the application keeps its own copy of the annotations of a book outside the books
// folder: "places/" in the data folder `data_dir`, named by the SHA-256 of the book's path.
std::filesystem::path place_path(const std::filesystem::path& data_dir, const std::filesystem::path& book);

// The two commands, for the open book ("열린 책이 없습니다." when none is open); the slot's
// lock is held only to copy the book's path. A save with `place` is one the page makes by
// itself to keep the reader's place: for a book picked from the user's own folders (not in
// the books folder) it goes to the application's own copy (place_path), so that nothing is
// written beside the user's file without the user; any other save of such a book (a
// bookmark, a highlight, a removal) goes to its sidecar and drops the copy. The load answers
// the newer of the two.
base::Result<std::optional<std::string>> annots_load(const shell::Paths& paths, OpenBook& slot);
base::Status annots_save(const shell::Paths& paths, OpenBook& slot, std::string_view json, bool place);

}  // namespace app
