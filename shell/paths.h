// The application's folders, named after its identifier and resolved by the XDG rules:
// data and local data $XDG_DATA_HOME/<id> (default ~/.local/share), cache
// $XDG_CACHE_HOME/<id> (~/.cache), config $XDG_CONFIG_HOME/<id> (~/.config), logs in
// the data folder's "logs". A relative XDG value is ignored, as the XDG rules say.
#pragma once

#include <filesystem>
#include <string>

#include "base/result.h"

namespace shell {

class Paths {
 public:
  // From the environment; a folder that cannot be resolved (no usable XDG variable and no
  // HOME) answers an error text when asked for.
  static Paths from_environment(const std::string& identifier);
  // Every folder under `root` (tests): root/data/<id>, root/cache/<id>, root/config/<id>.
  static Paths rooted_at(const std::filesystem::path& root, const std::string& identifier);

  base::Result<std::filesystem::path> data_dir() const { return get(data_); }
  base::Result<std::filesystem::path> local_data_dir() const { return get(data_); }
  base::Result<std::filesystem::path> cache_dir() const { return get(cache_); }
  base::Result<std::filesystem::path> config_dir() const { return get(config_); }
  base::Result<std::filesystem::path> log_dir() const;

 private:
  // An empty path stands for "not resolvable".
  static base::Result<std::filesystem::path> get(const std::filesystem::path& p);

  std::filesystem::path data_, cache_, config_;
};

}  // namespace shell
