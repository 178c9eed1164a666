#!/usr/bin/env bash
# Start-up to tray icon docked, and the second-start hand-off, each the median of N runs,
# for kettlewing against the bare Qt tray program; then idle wake-ups over a minute.
# Usage: bench/shell/startup.sh [build] [runs] [idle-seconds]
set -euo pipefail
build="$(realpath "${1:-build}")"
runs="${2:-20}"
idle="${3:-60}"
work="$(mktemp -d)"
trap 'kill $(jobs -p) 2>/dev/null; rm -rf "$work"' EXIT
Xvfb -displayfd 1 -screen 0 1280x800x24 -nolisten tcp > "$work/display" 2>/dev/null &
for _ in $(seq 100); do [ -s "$work/display" ] && break; sleep 0.05; done
export DISPLAY=":$(head -1 "$work/display")" QT_QPA_PLATFORM=xcb DBUS_SESSION_BUS_ADDRESS=disabled:
trayer --edge bottom --align right --widthtype pixel --width 200 --height 32 --transparent false >/dev/null 2>&1 &
sleep 1

now() { date +%s%N; }
docked() { xwininfo -root -tree | grep -A40 '("panel" "trayer")' | grep -qi "\"$1\""; }
median() { sort -n | awk '{a[NR]=$1} END {m=(NR%2)?a[(NR+1)/2]:(a[NR/2]+a[NR/2+1])/2; printf "%.1f ms\n", m/1e6}'; }

fresh_home() {
  rm -rf "$work/home" "$work/run"; mkdir -p "$work/home" "$work/run"; chmod 700 "$work/run"
  export HOME="$work/home" XDG_CONFIG_HOME="$work/home/.config" XDG_DATA_HOME="$work/home/.local/share" XDG_RUNTIME_DIR="$work/run"
}

startup() { # program class
  : > "$work/times"
  for _ in $(seq "$runs"); do
    fresh_home
    t0=$(now); "$1" >/dev/null 2>&1 & pid=$!
    until docked "$2"; do sleep 0.002; done
    echo $(( $(now) - t0 )) >> "$work/times"
    kill "$pid"; wait "$pid" 2>/dev/null || true
  done
  median < "$work/times"
}

echo "start-up to tray icon docked (median of $runs):"
echo "  bare Qt tray: $(startup "$build/bin/bare-tray" bare-tray)"
echo "  kettlewing:   $(startup "$build/bin/kettlewing" kettlewing)"

fresh_home
"$build/bin/kettlewing" >/dev/null 2>&1 & app=$!
until docked kettlewing; do sleep 0.01; done
: > "$work/times"
for _ in $(seq "$runs"); do
  t0=$(now); "$build/bin/kettlewing" "kettlewing://finder/print?token=x" >/dev/null 2>&1
  echo $(( $(now) - t0 )) >> "$work/times"
done
echo "second start handing over a URL, until it exits (median of $runs): $(median < "$work/times")"

# Per thread, so a thread that ends meanwhile does not hide the others' wake-ups.
switches() { for t in /proc/"$app"/task/*; do echo "${t##*/} $(awk '/ctxt_switches/ {s+=$2} END {print s}' "$t/status")"; done; }
sleep 2
switches > "$work/before"; sleep "$idle"; switches > "$work/after"
woke=$(join "$work/before" "$work/after" | awk '{d+=$3-$2} END {print d+0}')
echo "idle wake-ups with only Awake on and no plan, over ${idle} s: $woke context switches in $(wc -l < "$work/after") threads"
