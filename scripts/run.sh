#!/usr/bin/env bash
# Starts the built Kettlewing. Needs an X11 session (DISPLAY).
set -euo pipefail
build="${1:-build}"
if [ -z "${DISPLAY:-}" ]; then
  echo "Kettlewing needs an X11 session: DISPLAY is not set." >&2
  exit 1
fi
exec "$build/bin/kettlewing"
