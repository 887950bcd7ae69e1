#include "app/startup/app_context.h"

#include <cstdlib>
#include <cstring>
#include <utility>
#include <vector>

#include "app/startup/icons/vireoviewer.xpm"

namespace app::config {
namespace {

// The application icon, kept as XPM so that one file serves both the window (decoded here)
// and the desktop entry (installed as it is): its pixels as RGBA, row by row. The XPM is
// ours: one character per pixel, colours "#RRGGBB" or "None".
std::string window_icon_rgba() {
  int width = 0, height = 0, colours = 0;
  std::sscanf(vireoviewer_xpm[0], "%d %d %d", &width, &height, &colours);
  uint32_t rgba_of[256] = {};  // by pixel character; 0 is transparent
  for (int i = 1; i <= colours; ++i) {
    const char* line = vireoviewer_xpm[i];
    const char* hex = std::strchr(line + 1, '#');  // after the pixel character, which may be "#"
    if (hex != nullptr) rgba_of[static_cast<unsigned char>(line[0])] = std::strtoul(hex + 1, nullptr, 16) << 8 | 0xff;
  }
  std::string rgba;
  for (int y = 0; y < height; ++y) {
    for (int x = 0; x < width; ++x) {
      const uint32_t px = rgba_of[static_cast<unsigned char>(vireoviewer_xpm[1 + colours + y][x])];
      for (int shift : {24, 16, 8, 0}) rgba.push_back(static_cast<char>(px >> shift & 0xff));
    }
  }
  return rgba;
}

// The shell commands granted to window "main": the default sets of the core groups and of
// the dialog, log and opener plugins. The deep-link plugin's commands are not granted.
// Only a few of these answer in this shell; the rest stay granted because the page is
// built against the full set and a command it calls must meet "not implemented", never
// a permission refusal.
std::set<std::string> granted_plugin_commands() {
  const std::vector<std::pair<const char*, std::vector<const char*>>> groups = {
      {"app",
       {"bundle_type", "identifier", "name", "register_listener", "remove_listener", "supports_multiple_windows",
        "version", "shell_version"}},
      {"event", {"emit", "emit_to", "listen", "unlisten"}},
      {"image", {"from_bytes", "from_path", "new", "rgba", "size"}},
      {"menu",
       {"append",
        "create_default",
        "get",
        "insert",
        "is_checked",
        "is_enabled",
        "items",
        "new",
        "popup",
        "prepend",
        "remove",
        "remove_at",
        "set_accelerator",
        "set_as_app_menu",
        "set_as_help_menu_for_nsapp",
        "set_as_window_menu",
        "set_as_windows_menu_for_nsapp",
        "set_checked",
        "set_enabled",
        "set_icon",
        "set_text",
        "text"}},
      {"path",
       {"basename", "dirname", "extname", "is_absolute", "join", "normalize", "resolve", "resolve_directory"}},
      {"resources", {"close"}},
      {"tray",
       {"get_by_id", "new", "remove_by_id", "set_icon", "set_icon_as_template", "set_icon_with_as_template",
        "set_menu", "set_show_menu_on_left_click", "set_temp_dir_path", "set_title", "set_tooltip", "set_visible"}},
      {"webview", {"get_all_webviews", "internal_toggle_devtools", "webview_position", "webview_size"}},
      {"window", {"activity_name",      "available_monitors", "current_monitor", "cursor_position",
                  "get_all_windows",    "inner_position",     "inner_size",      "internal_toggle_maximize",
                  "is_always_on_top",   "is_closable",        "is_decorated",    "is_enabled",
                  "is_focused",         "is_fullscreen",      "is_maximizable",  "is_maximized",
                  "is_minimizable",     "is_minimized",       "is_resizable",    "is_visible",
                  "monitor_from_point", "outer_position",     "outer_size",      "primary_monitor",
                  "scale_factor",       "scene_identifier",   "theme",           "title"}},
      {"dialog", {"message", "open", "save"}},
      {"log", {"log"}},
      {"opener", {"open_url", "reveal_item_in_dir"}},
  };
  std::set<std::string> out;
  for (const auto& [group, commands] : groups) {
    for (const char* c : commands) out.insert(std::string("plugin:") + group + "|" + c);
  }
  return out;
}

}  // namespace

shell::Context build_app_context(shell::AssetTable assets) {
  shell::Context ctx;
  ctx.info = {std::string(kProductName), std::string(kVersion), std::string(kIdentifier)};
  ctx.csp = std::string(kPagePolicy);
  ctx.assets = assets;
  ctx.grant = {"main", granted_plugin_commands()};
  ctx.opener_scope = {"mailto:*", "tel:*", "http://*", "https://*"};
  ctx.deep_link_schemes = {std::string(kDeepLinkScheme)};
  ctx.window_icon = window_icon_rgba();
  return ctx;
}

}  // namespace app::config
