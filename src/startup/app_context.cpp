/*
 * Builds the shell context for the application from the product information, the page's content
 * policy, the asset table and the command grant for the window named "main".
 * granted_plugin_commands expands a table of groups and their commands into names of the form
 * "plugin:group|command". The opener scope admits only mailto, tel, http and https addresses, and
 * one deep-link scheme is registered.
 */
#include "startup/app_context.h"

#include <utility>
#include <vector>

namespace app::config {
namespace {

// The shell commands granted to window "main": the default sets of the core groups and of
// the dialog, log and opener plugins. The deep-link plugin's commands are not granted.
std::set<std::string> granted_plugin_commands() {
  // Pairs of a group and its command names; a command missing from this table is not in the grant.
  const std::vector<std::pair<const char*, std::vector<const char*>>> groups = {
      {"app",
       {"bundle_type", "identifier", "name", "register_listener", "remove_listener", "supports_multiple_windows",
        "version", "shell_version"}},
      {"event", {"emit", "emit_to", "listen", "unlisten"}},
      {"image", {"from_bytes", "from_path", "new", "rgba", "size"}},
      {"menu",
       {"append", "create_default", "get", "insert", "is_checked", "is_enabled", "items", "new", "popup", "prepend",
        "remove", "remove_at", "set_accelerator", "set_as_app_menu", "set_as_help_menu_for_nsapp",
        "set_as_window_menu", "set_as_windows_menu_for_nsapp", "set_checked", "set_enabled", "set_icon", "set_text",
        "text"}},
      {"path", {"basename", "dirname", "extname", "is_absolute", "join", "normalize", "resolve", "resolve_directory"}},
      {"resources", {"close"}},
      {"tray",
       {"get_by_id", "new", "remove_by_id", "set_icon", "set_icon_as_template", "set_icon_with_as_template",
        "set_menu", "set_show_menu_on_left_click", "set_temp_dir_path", "set_title", "set_tooltip", "set_visible"}},
      {"webview", {"get_all_webviews", "internal_toggle_devtools", "webview_position", "webview_size"}},
      {"window",
       {"activity_name", "available_monitors", "current_monitor", "cursor_position", "get_all_windows",
        "inner_position", "inner_size", "internal_toggle_maximize", "is_always_on_top", "is_closable", "is_decorated",
        "is_enabled", "is_focused", "is_fullscreen", "is_maximizable", "is_maximized", "is_minimizable",
        "is_minimized", "is_resizable", "is_visible", "monitor_from_point", "outer_position", "outer_size",
        "primary_monitor", "scale_factor", "scene_identifier", "theme", "title"}},
      {"dialog", {"message", "open", "save"}},
      {"log", {"log"}},
      {"opener", {"open_url", "reveal_item_in_dir"}},
  };
  std::set<std::string> out;
  for (const auto& [group, commands] : groups) {
    // For example, group "dialog" and command "open" give "plugin:dialog|open"; the set drops any
    // duplicate.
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
  // The grant is made only to the window named "main".
  ctx.grant = {"main", granted_plugin_commands()};
  // Patterns ending in "*", one per scheme, so the opener is limited to these four schemes.
  ctx.opener_scope = {"mailto:*", "tel:*", "http://*", "https://*"};
  ctx.deep_link_schemes = {std::string(kDeepLinkScheme)};
  return ctx;
}

}  // namespace app::config
