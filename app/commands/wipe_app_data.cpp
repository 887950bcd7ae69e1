/*
 * Deletes the application's storage folders one at a time, then schedules the process exit. A
 * folder is refused unless its path ends in the application identifier, or in "logs" beneath it.
 * Each folder is examined without following symbolic links and removed recursively when it is a
 * directory. It is reported only when removal gave no error; refusals and failures are logged and
 * skipped.
 */
#include "app/commands/wipe_app_data.h"

#include <chrono>
#include <filesystem>
#include <system_error>

#include "base/log.h"
#include "base/text.h"

namespace app {
namespace fs = std::filesystem;

namespace {

constexpr std::string_view kLog = "app_lib";

// Compares path components after lexical normalisation, so "/x/id/./" and "/x/id/" both end in
// "id". "/x/id/logs" passes through the second test, while "/x/other/logs" fails both.
bool is_own_folder(const fs::path& path, const std::string& identifier) {
  fs::path p = path.lexically_normal();
  if (!p.has_filename()) p = p.parent_path();  // a trailing separator
  if (p.filename() == identifier) return true;
  return p.filename() == "logs" && p.parent_path().filename() == identifier;
}

}  // namespace

std::vector<std::string> wipe_app_data(shell::App& app) {
  const shell::Paths& paths = app.paths();
  const std::string& identifier = app.context().info.identifier;
  const base::Result<fs::path> folders[] = {paths.local_data_dir(), paths.data_dir(), paths.cache_dir(),
                                            paths.log_dir(), paths.config_dir()};
  std::vector<std::string> deleted;
  for (const auto& folder : folders) {
    if (!folder) continue;
    const fs::path& path = *folder;
    std::error_code ec;
    // symlink_status looks at a link itself, not its target, so a folder path that is a symbolic
    // link is not a directory here and only the link is removed below.
    fs::file_status status = fs::symlink_status(path, ec);
    if (ec || !fs::exists(status)) continue;
    // An empty identifier refuses everything, since the component test alone would accept a root
    // path such as "/", whose filename is empty.
    if (identifier.empty() || !is_own_folder(path, identifier)) {
      base::log::warn(kLog, "wipe_app_data: {} 삭제 거부: 앱 폴더가 아님", path.string());
      continue;
    }
    if (fs::is_directory(status)) {
      fs::remove_all(path, ec);
    } else {
      fs::remove(path, ec);
    }
    // ec holds the error of whichever removal ran. remove_all may have deleted part of a tree
    // before failing; the path is then still left out of the answer.
    if (ec) {
      base::log::warn(kLog, "wipe_app_data: {} 삭제 실패: {}", path.string(), base::os_error_text(ec.value()));
      continue;
    }
    deleted.push_back(path.string());
  }

  // The application owns the waiting thread, so closing the window first never leaves it
  // to exit an application that is gone.
  if (!app.exit_after(std::chrono::milliseconds(300), 0).ok()) app.exit(0);  // no thread: exit now
  return deleted;
}

}  // namespace app
