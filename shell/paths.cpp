/*
 * Each base folder is resolved once, when the Paths is built, and an unresolvable one is stored as
 * an empty path. get turns that empty path into an error only when the folder is asked for.
 */
#include "shell/paths.h"

#include <cstdlib>

namespace shell {
namespace fs = std::filesystem;
namespace {

// $var when it is an absolute path, else $HOME/fallback, else empty (unresolvable).
fs::path xdg_base(const char* var, const char* fallback) {
  const char* v = std::getenv(var);
  // A relative value is skipped: XDG_DATA_HOME="data" with HOME="/home/u" gives
  // /home/u/.local/share.
  if (v != nullptr && v[0] == '/') return v;
  const char* home = std::getenv("HOME");
  if (home != nullptr && home[0] == '/') return fs::path(home) / fallback;
  return {};
}

fs::path under(const fs::path& base, const std::string& identifier) {
  // An empty base stays empty, so the identifier alone never becomes a relative path that looks
  // resolved.
  return base.empty() ? fs::path() : base / identifier;
}

}  // namespace

Paths Paths::from_environment(const std::string& identifier) {
  Paths p;
  p.data_ = under(xdg_base("XDG_DATA_HOME", ".local/share"), identifier);
  p.cache_ = under(xdg_base("XDG_CACHE_HOME", ".cache"), identifier);
  p.config_ = under(xdg_base("XDG_CONFIG_HOME", ".config"), identifier);
  return p;
}

Paths Paths::rooted_at(const fs::path& root, const std::string& identifier) {
  Paths p;
  p.data_ = root / "data" / identifier;
  p.cache_ = root / "cache" / identifier;
  p.config_ = root / "config" / identifier;
  return p;
}

base::Result<fs::path> Paths::log_dir() const {
  auto data = get(data_);
  // The data folder's error passes through unchanged.
  if (!data.ok()) return data;
  return data.value() / "logs";
}

base::Result<fs::path> Paths::get(const fs::path& p) {
  if (p.empty()) return base::err("no home folder: neither the XDG variable nor HOME is an absolute path");
  return p;
}

}  // namespace shell
