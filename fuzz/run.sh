#!/usr/bin/env bash
# Runs one fuzz target for a bounded time: run.sh <target> <seed folder> <work folder> <seconds>
# New inputs go to <work folder>/corpus and findings to <work folder>/; the seeds are only read.
# KETTLEWING_FUZZ_SECONDS overrides <seconds>. The corpus starts empty each run unless
# KETTLEWING_FUZZ_KEEP=1 (scripts/fuzz.sh sets it).
set -euo pipefail
target="$1" seeds="$2" work="$3" seconds="${KETTLEWING_FUZZ_SECONDS:-$4}"
if [ "${KETTLEWING_FUZZ_KEEP:-0}" != 1 ]; then
  rm -rf "$work"
fi
mkdir -p "$work/corpus"
exec "$target" -max_total_time="$seconds" -timeout=20 -rss_limit_mb=2560 -max_len=65536 \
  -dict="$(dirname "$0")/json.dict" -print_final_stats=1 -artifact_prefix="$work/" \
  "$work/corpus" "$seeds"
