#!/usr/bin/env bash
# Runs one fuzz target for a bounded time:
#   run.sh <target> <seed folder> <work folder> <seconds> [dictionary]
# New inputs go to <work folder>/corpus and findings to <work folder>/; the seeds are only read.
# KETTLEWING_FUZZ_SECONDS overrides <seconds>. The corpus starts empty each run unless
# KETTLEWING_FUZZ_KEEP=1 (scripts/fuzz.sh sets it).
set -euo pipefail
target="$1" seeds="$2" work="$3" seconds="${KETTLEWING_FUZZ_SECONDS:-$4}" dict="${5:-}"
# A finding left by an earlier run is replayed first: when CTest repeats a failed test, a real
# finding must fail again instead of vanishing with a fresh random start.
shopt -s nullglob
findings=("$work"/crash-* "$work"/leak-* "$work"/timeout-* "$work"/oom-*)
if [ ${#findings[@]} -gt 0 ]; then
  "$target" -timeout=20 -rss_limit_mb=2560 "${findings[@]}"
  mkdir -p "$work/fixed"
  mv "${findings[@]}" "$work/fixed/"
fi
if [ "${KETTLEWING_FUZZ_KEEP:-0}" != 1 ]; then
  rm -rf "$work"
fi
mkdir -p "$work/corpus"
exec "$target" -max_total_time="$seconds" -timeout=20 -rss_limit_mb=2560 -max_len=65536 \
  ${dict:+-dict="$dict"} -print_final_stats=1 -artifact_prefix="$work/" \
  "$work/corpus" "$seeds"
