#!/usr/bin/env bash
# Starts the built Kettlewing. Needs an X11 session (DISPLAY).
set -euo pipefail
build="${1:-build}"
# Registers kettlewing:// with the desktop for this user (files change only when they must).
"$(dirname "$0")/install-desktop.sh" "$build/bin/kettlewing"
# As root, also the hosts editor's helper and its polkit action; without root the editor says
# what to run.
if [ "$(id -u)" -eq 0 ]; then
  "$(dirname "$0")/install-hosts-helper.sh" "$build/bin"
fi
if [ -z "${DISPLAY:-}" ]; then
  echo "Kettlewing needs an X11 session: DISPLAY is not set." >&2
  exit 1
fi
exec "$build/bin/kettlewing"
