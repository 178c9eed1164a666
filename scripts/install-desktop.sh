#!/usr/bin/env bash
# Registers Kettlewing with the desktop for this user: a kettlewing.desktop entry that
# starts the given binary and handles kettlewing:// URLs. Safe to run again: files are
# rewritten only when they would change.
set -euo pipefail
binary="$(realpath "$1")"
data="${XDG_DATA_HOME:-$HOME/.local/share}"
config="${XDG_CONFIG_HOME:-$HOME/.config}"
apps="$data/applications"
entry="$apps/kettlewing.desktop"
mkdir -p "$apps" "$config"

# Exec takes a quoted argument: inside the quotes " ` $ are escaped with a backslash and \
# with three more (the string escape applies first), and % is doubled, so no path can add
# arguments or field codes.
quoted="$(printf '%s' "$binary" | sed -e 's/\\/\\\\\\\\/g' -e 's/["`$]/\\\\&/g' -e 's/%/%%/g')"
wanted="[Desktop Entry]
Type=Application
Name=Kettlewing
Comment=Small tools in the tray
Exec=\"$quoted\" %u
Icon=kettlewing
Terminal=false
StartupNotify=false
Categories=Utility;
MimeType=x-scheme-handler/kettlewing;"
if [ ! -f "$entry" ] || [ "$(cat "$entry")" != "$wanted" ]; then
  tmp="$(mktemp "$apps/.kettlewing.desktop.XXXXXX")"
  printf '%s\n' "$wanted" > "$tmp"
  chmod 0644 "$tmp"
  mv -f "$tmp" "$entry"
  command -v update-desktop-database >/dev/null && update-desktop-database -q "$apps" 2>/dev/null || true
fi

# The icon, in the user's icon theme folder where menus and task bars look it up by name.
icons="$data/icons/hicolor/scalable/apps"
icon="$(dirname "$0")/../Kettlewing/Resources/kettlewing.svg"
if [ -f "$icon" ] && ! cmp -s "$icon" "$icons/kettlewing.svg"; then
  mkdir -p "$icons"
  install -m 0644 "$icon" "$icons/kettlewing.svg"
fi

# The default handler of the scheme, in the user's mimeapps.list.
list="$config/mimeapps.list"
line="x-scheme-handler/kettlewing=kettlewing.desktop"
if ! grep -qxF "$line" "$list" 2>/dev/null; then
  tmp="$(mktemp "$config/.mimeapps.list.XXXXXX")"
  if [ -f "$list" ]; then
    awk -v line="$line" '
      /^x-scheme-handler\/kettlewing=/ { next }
      { print }
      /^\[Default Applications\]$/ && !done { print line; done = 1 }
      END { if (!done) { print ""; print "[Default Applications]"; print line } }
    ' "$list" > "$tmp"
  else
    printf '[Default Applications]\n%s\n' "$line" > "$tmp"
  fi
  mv -f "$tmp" "$list"
fi

# The file-manager extension. Nautilus loads extensions only from its system folder, so this
# step needs root (as the set-up command runs); elsewhere it says so and goes on. A running
# Nautilus picks a new module up once it restarts: it is asked to quit, and starts again with
# the next window.
module="$(dirname "$binary")/../lib/libkettlewing-nautilus.so"
if [ -f "$module" ] && command -v pkg-config >/dev/null; then
  extensions="$(pkg-config --variable=extensiondir libnautilus-extension-4 2>/dev/null || true)"
  if [ -n "$extensions" ] && [ "$(id -u)" = 0 ]; then
    mkdir -p "$extensions"
    if ! cmp -s "$module" "$extensions/libkettlewing-nautilus.so"; then
      install -m 0644 "$module" "$extensions/libkettlewing-nautilus.so"
      command -v nautilus >/dev/null && pgrep -x nautilus >/dev/null && nautilus -q 2>/dev/null || true
    fi
  elif [ -n "$extensions" ]; then
    echo "Kettlewing: run this as root to add the Nautilus extension to $extensions" >&2
  fi
fi
# Dolphin's entries are service menus the app writes itself (kio/servicemenus in the data folder).
