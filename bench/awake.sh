#!/usr/bin/env bash
# The keep-awake check's hot paths next to the outside tools on the same data: the change
# probe of a 10,000-entry folder against `find DIR -maxdepth 1 -printf '%s %T@\n'`, and the
# running-applications snapshot against `wmctrl -lp`, on an Xvfb of its own with openbox and
# a few xterm windows. Usage: bench/awake.sh [build-dir]
set -euo pipefail
build="${1:-build}"
bench="$build/bin/kettlewing-bench"
[ -x "$bench" ] || { echo "build $bench first" >&2; exit 1; }
export DBUS_SESSION_BUS_ADDRESS=disabled:

work="$(mktemp -d)"
pids=()
cleanup() { for p in "${pids[@]}"; do kill "$p" 2>/dev/null || true; done; wait 2>/dev/null || true; rm -rf "$work"; }
trap cleanup EXIT

mkdir "$work/folder"
for i in $(seq 0 9999); do printf '%*s' $((i % 97)) '' > "$work/folder/entry-$i"; done

exec {fd}<> <(:)
Xvfb -displayfd "$fd" -nolisten tcp -screen 0 1280x800x24 >/dev/null 2>&1 & pids+=($!)
read -r -t 10 number <&"$fd"
export DISPLAY=":$number"
openbox --sm-disable >/dev/null 2>&1 & pids+=($!)
sleep 1
for i in $(seq 1 8); do xterm -class "KwBench$i" -e sleep 600 >/dev/null 2>&1 & pids+=($!); done
for _ in $(seq 1 100); do [ "$(wmctrl -l 2>/dev/null | wc -l)" -ge 8 ] && break; sleep 0.1; done

# Mean wall time of a command over n runs, in milliseconds.
mean_ms() {
  local n="$1"; shift
  local start end
  start=$(date +%s%N)
  for _ in $(seq 1 "$n"); do "$@" >/dev/null; done
  end=$(date +%s%N)
  awk -v s="$start" -v e="$end" -v n="$n" 'BEGIN { printf "%.3f", (e - s) / n / 1e6 }'
}

echo "== Kettlewing (Google Benchmark) on $(wc -l < <(wmctrl -l)) windows and $(ls "$work/folder" | wc -l) entries"
KW_BENCH_FOLDER="$work/folder" "$bench" --benchmark_min_time=1 \
  --benchmark_filter='decisionStepOnLargeFolder|runningApp'
echo "== outside tools, mean of repeated runs (includes process start)"
echo "find DIR -maxdepth 1 -printf '%s %T@\\n': $(mean_ms 50 find "$work/folder" -maxdepth 1 -printf '%s %T@\n') ms"
echo "wmctrl -lp:                            $(mean_ms 200 wmctrl -lp) ms"
echo "/bin/true (process start alone):       $(mean_ms 200 /bin/true) ms"
