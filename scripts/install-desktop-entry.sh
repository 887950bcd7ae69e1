#!/usr/bin/env bash
# Registers the given vireoviewer binary as the handler of "vireoviewer:" links for the
# current user: a desktop entry in $XDG_DATA_HOME/applications with the application's icon
# (the one compiled in as the window icon) in the hicolor theme, and the default handler in
# $XDG_CONFIG_HOME/mimeapps.list. Usage: scripts/install-desktop-entry.sh <binary>
set -euo pipefail
binary="$(realpath "$1")"
data="${XDG_DATA_HOME:-$HOME/.local/share}"
apps="$data/applications"
icons="$data/icons/hicolor/32x32/apps"
config="${XDG_CONFIG_HOME:-$HOME/.config}"
entry=vireoviewer.desktop
mime=x-scheme-handler/vireoviewer

mkdir -p "$apps" "$config" "$icons"
cp "$(dirname "$0")/../app/startup/icons/vireoviewer.xpm" "$icons/vireoviewer.xpm"
# Exec quoting: backslash, double quote, backtick and dollar are escaped inside quotes.
quoted="$(printf '%s' "$binary" | sed -e 's/[\\"`$]/\\\\&/g')"
template="$(cat "$(dirname "$0")/../app/startup/vireoviewer.desktop.in")"
printf '%s\n' "${template//@EXEC@/"\"$quoted\""}" > "$apps/$entry.tmp"
mv "$apps/$entry.tmp" "$apps/$entry"

if command -v update-desktop-database >/dev/null; then
  update-desktop-database "$apps" || true
fi
if command -v xdg-mime >/dev/null; then
  xdg-mime default "$entry" "$mime"
else
  list="$config/mimeapps.list"
  touch "$list"
  if ! grep -qx "$mime=$entry" "$list"; then
    sed -i "/^${mime//\//\\/}=/d" "$list"
    if grep -qx '\[Default Applications\]' "$list"; then
      sed -i "/^\[Default Applications\]\$/a $mime=$entry" "$list"
    else
      printf '[Default Applications]\n%s=%s\n' "$mime" "$entry" >> "$list"
    fi
  fi
fi
