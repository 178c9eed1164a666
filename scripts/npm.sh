#!/usr/bin/env bash
# Installs the npm packages of the browser tests (tests/browser: playwright-core, driving Debian's
# chromium; never a browser download) and of the guest server bench (bench/stage-net: ws) from
# their lockfiles with `npm ci`. Quiet and quick when node_modules is newer than the lockfile.
set -euo pipefail
here="$(cd "$(dirname "$0")" && pwd)"
root="$(dirname "$here")"
if ! command -v npm >/dev/null; then
  echo "npm is missing (Debian packages nodejs and npm); the browser tests cannot run." >&2
  exit 1
fi
export PLAYWRIGHT_SKIP_BROWSER_DOWNLOAD=1
for dir in tests/browser bench/stage-net; do
  lock="$root/$dir/package-lock.json"
  stamp="$root/$dir/node_modules/.package-lock.json"
  [ -f "$stamp" ] && [ "$stamp" -nt "$lock" ] && continue
  echo "Installing the npm packages of $dir"
  (cd "$root/$dir" && npm ci --no-audit --no-fund --loglevel=error >/dev/null)
done
