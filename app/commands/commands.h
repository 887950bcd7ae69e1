// The page's commands: one dispatcher that recognises the 17 command names, reads their
// arguments and runs their bodies inline or as tasks of the shell's async runtime.
#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "app/state/app_state.h"
#include "app/library/library.h"
#include "shell/shell.h"
#include "base/result.h"

namespace app {

// The shell's command dispatcher: true when `call` names one of the commands (it is then
// answered through `responder`, now or from a task), false otherwise. A missing or
// mistyped argument rejects the call with "invalid args `{}` for command `{}`: {}" and
// does not run the body.
bool invoke_handler(shell::App& app, shell::Invocation call, shell::Responder responder);

inline constexpr uint64_t kImageCap = 10485760;  // 10 MiB; a file of exactly this passes

// The picked image as "data:<type>;base64,<bytes>". The size is checked before the file
// is read, so a huge pick costs no memory. Texts: "이미지를 읽지 못했습니다: {}",
// "이미지가 10MB 를 넘습니다. 더 작은 이미지를 골라 주세요.", "이미지 파일이 아닙니다.".
base::Result<std::string> image_data_url(const std::filesystem::path& path);

// The picker bodies: nothing when the user cancels. pick_publication records the path in
// `picked` so that open_epub accepts it, and answers it as UTF-8 (invalid bytes replaced).
base::Result<std::optional<std::string>> pick_image(shell::App& app);
base::Result<std::optional<std::string>> pick_publication(shell::App& app, const std::vector<std::string>& extensions,
                                                          PickedPaths& picked);


}  // namespace app
