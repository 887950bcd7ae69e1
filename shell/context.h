// What the application compiles in and hands to the shell at start: its identity, the page
// policy, the embedded page files, the permission grant and the opener scope. Built once
// before the shell starts and read-only afterwards.
#pragma once

#include <set>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace shell {

// The shell's own asset scheme and the two origins under which it serves the page.
inline constexpr std::string_view kAssetScheme = "app";
inline constexpr std::string_view kAssetOrigin = "app://localhost";
inline constexpr std::string_view kAssetHttpOrigin = "http://app.localhost";

inline constexpr int kWindowIconSide = 32;

struct AppInfo {
  std::string name;        // product name, also what the shell reports to automation
  std::string version;     // "major.minor.patch"
  std::string identifier;  // reverse-domain; names the application's folders
};

// One embedded page file: its absolute path ("/index.html") and its Brotli-compressed bytes.
struct Asset {
  std::string_view path;
  std::string_view brotli;
};

// The embedded page: files sorted by path (byte order), and the script digests, each a
// complete policy source "'sha256-<base64>'", that the shell adds to the page policy's
// script sources when it serves HTML. Static data; the table does not own it.
struct AssetTable {
  std::span<const Asset> files;
  std::span<const std::string_view> script_digests;
};

// Who may call which command. The application's own commands (names without "plugin:")
// and the granted "plugin:" commands are accepted only from the top frame of a page of the
// shell's own origin in the window `window`.
struct Grant {
  std::string window;                     // the one window label granted, "main"
  std::set<std::string> plugin_commands;  // full names, e.g. "plugin:app|version"
};

struct Context {
  AppInfo info;
  std::string csp;  // the page policy before the script digests are added
  AssetTable assets;
  Grant grant;
  std::vector<std::string> opener_scope;       // glob patterns ("*" matches anything)
  std::vector<std::string> deep_link_schemes;  // e.g. "vireoviewer"
  // Set on every new window: kWindowIconSide by kWindowIconSide RGBA pixels, row by row;
  // empty: none.
  std::string window_icon;
};

}  // namespace shell
