// The annotation store: the page's annotations text for a book, kept byte for byte in the
// sidecar "<book path>.annots.json" beside the book file, wherever that is.
#pragma once

#include <cstddef>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include "startup/app_state.h"
#include "base/result.h"

namespace app {

inline constexpr size_t kAnnotationsCap = 20971520;  // 20 MiB; a text of exactly this passes

// The sidecar's text, nothing when there is none, or "주석을 읽지 못했습니다: {}". A
// sidecar that exists but cannot be read (not UTF-8, unreadable) is moved aside to
// "<sidecar>.unreadable" (or "-1", "-2", ... after it) and the text names that file, so the
// page's next save, which starts from an empty list, never replaces the reader's records.
base::Result<std::optional<std::string>> load_annotations(const std::filesystem::path& book);

// "[]" (white space around it allowed) deletes the sidecar; anything else up to the cap
// replaces it atomically. Texts: "주석 삭제 실패: {}", "주석 파일이 너무 큽니다({}MB,
// 상한 {}MB). 이미지를 줄여 주세요.", "주석 저장 실패: {}". A failure leaves the previous
// sidecar as it was.
base::Status save_annotations(const std::filesystem::path& book, std::string_view json);

// The two commands: the same, for the open book ("열린 책이 없습니다." when none is open).
// The slot's lock is held only to copy the book's path.
base::Result<std::optional<std::string>> annots_load(OpenBook& slot);
base::Status annots_save(OpenBook& slot, std::string_view json);

}  // namespace app
