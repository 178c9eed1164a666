#!/usr/bin/env bash
# Installs the hosts editor's root helper and its polkit action (needs root):
#   install-hosts-helper.sh [<folder holding the built kettlewing-hosts-writer>]
# Quiet, and changes nothing, when both are already in place and the same.
set -euo pipefail
here="$(cd "$(dirname "$0")" && pwd)"
bin="${1:-$here/../build/bin}"
helper=/usr/local/libexec/kettlewing/kettlewing-hosts-writer
policy=/usr/share/polkit-1/actions/org.kettlewing.hosts.policy
source_policy="$here/../Platform/Linux/HostsWriter/org.kettlewing.hosts.policy"
if [ "$(id -u)" -ne 0 ]; then
  echo "Installing the hosts helper needs root. As root, run: $0 $bin" >&2
  exit 1
fi
if ! cmp -s "$bin/kettlewing-hosts-writer" "$helper"; then
  install -d -o root -g root -m 0755 "$(dirname "$helper")"
  install -o root -g root -m 0755 "$bin/kettlewing-hosts-writer" "$helper"
fi
if ! cmp -s "$source_policy" "$policy"; then
  install -d -o root -g root -m 0755 "$(dirname "$policy")"
  install -o root -g root -m 0644 "$source_policy" "$policy"
fi
