#!/usr/bin/env bash
# Installs the Debian packages listed in scripts/packages.txt that are missing, then the npm
# packages of the browser tests and the guest server bench (scripts/npm.sh). `deps.sh bench`
# also installs the benches' outside programs (scripts/bench-packages.txt).
# Quiet and quick when nothing is missing; without root it prints the one line to run.
set -euo pipefail
here="$(cd "$(dirname "$0")" && pwd)"
lists=("$here/packages.txt")
[ "${1:-}" = bench ] && lists+=("$here/bench-packages.txt")
mapfile -t wanted < <(cat "${lists[@]}" | grep -v '^\s*#' | sed '/^\s*$/d')
missing=()
for p in "${wanted[@]}"; do
  if ! dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q 'install ok installed'; then
    missing+=("$p")
  fi
done
# npm comes with some builds of nodejs and is its own Debian package in others.
command -v npm >/dev/null || missing+=(npm)
if [ ${#missing[@]} -eq 0 ]; then
  exec "$here/npm.sh"
fi
line="apt-get update && apt-get install -y --no-install-recommends ${missing[*]}"
if [ "$(id -u)" -ne 0 ]; then
  echo "Kettlewing needs packages that are missing. As root, run:" >&2
  echo "  $line" >&2
  exit 1
fi
echo "Installing ${#missing[@]} missing package(s): ${missing[*]}"
export DEBIAN_FRONTEND=noninteractive
apt-get update -qq
apt-get install -y -qq --no-install-recommends "${missing[@]}" >/dev/null
"$here/npm.sh"
