#!/usr/bin/env bash
# What the shortcut guide's hold-Super poll costs while nothing is pressed: wake-ups (context
# switches of all threads, from /proc) and CPU time over windows of 60 s. Measured side by side
# on one Xvfb with openbox and its accessibility bus, over the same windows:
#   poll    kettlewing, the shortcut guide on with "hold ⌘" on (the 0.1 s poll runs);
#   nopoll  kettlewing, the shortcut guide on with "hold ⌘" off (the same app without the poll);
#   sxhkd   the outside anchor, a hot-key daemon holding Super+/ (waits on the X socket);
#   Xvfb    the server, which answers every poll's pointer query.
# Usage: bench/guide/idle_poll.sh [build-dir] [rounds] [seconds]
set -euo pipefail
build="$(cd "${1:-build}" && pwd)"
rounds="${2:-5}"
seconds="${3:-60}"
app="$build/bin/kettlewing"
[ -x "$app" ] || { echo "build $app first" >&2; exit 1; }
if [ -z "${KW_IDLE_BENCH_INSIDE:-}" ]; then
  export KW_IDLE_BENCH_INSIDE=1
  exec dbus-run-session -- "$0" "$build" "$rounds" "$seconds"
fi

work="$(mktemp -d)"
pids=()
cleanup() { for p in "${pids[@]}"; do kill "$p" 2>/dev/null || true; done; wait 2>/dev/null || true; rm -rf "$work"; }
trap cleanup EXIT

exec {fd}<> <(:)
Xvfb -displayfd "$fd" -nolisten tcp -screen 0 1280x800x24 >/dev/null 2>&1 & xvfb=$!; pids+=($xvfb)
read -r -t 10 number <&"$fd"
export DISPLAY=":$number"
openbox --sm-disable >/dev/null 2>&1 & pids+=($!)
# The accessibility bus keeps its socket under a throwaway home, not the real one.
mkdir -p "$work/a11y/runtime" && chmod 700 "$work/a11y/runtime"
HOME="$work/a11y" XDG_RUNTIME_DIR="$work/a11y/runtime" \
  /usr/libexec/at-spi-bus-launcher --launch-immediately >/dev/null 2>&1 & pids+=($!)
sleep 1

# A home of its own for each kettlewing, the guide on with its shortcut, hold ⌘ on or off.
start_app() {
  local name="$1" hold="$2" home="$work/$1"
  mkdir -p "$home/.config/Kettlewing" "$home/.local/share" "$home/.cache" "$home/runtime"
  chmod 700 "$home/runtime"
  cat > "$home/.config/Kettlewing/preferences.json" <<EOF
{"welcomeDone": true, "tools.enabled": ["shortcutGuide"],
 "tools.shortcuts": {"shortcutGuide": {"keyCode": 44, "modifiers": 6400}},
 "guide.holdCommand": $hold}
EOF
  HOME="$home" XDG_CONFIG_HOME="$home/.config" XDG_DATA_HOME="$home/.local/share" \
    XDG_CACHE_HOME="$home/.cache" XDG_RUNTIME_DIR="$home/runtime" QT_QPA_PLATFORM=xcb \
    "$app" >"$work/$name.log" 2>&1 &
  pids+=($!)
  eval "pid_$name=$!"
}
start_app poll true
start_app nopoll false
printf 'super + slash\n\ttrue\n' > "$work/sxhkdrc"
sxhkd -c "$work/sxhkdrc" >/dev/null 2>&1 & pid_sxhkd=$!; pids+=($pid_sxhkd)
pid_xvfb=$xvfb
# Past the apps' start.
sleep 10

# Context switches of all threads, and user + system clock ticks.
switches() { cat /proc/"$1"/task/*/status 2>/dev/null | awk '/ctxt_switches/ { n += $2 } END { print n + 0 }'; }
ticks() { awk '{ print $14 + $15 }' /proc/"$1"/stat; }
hz=$(getconf CLK_TCK)

names=(poll nopoll sxhkd xvfb)
declare -A s0 t0
for r in $(seq 1 "$rounds"); do
  for n in "${names[@]}"; do p="pid_$n"; s0[$n]=$(switches "${!p}"); t0[$n]=$(ticks "${!p}"); done
  sleep "$seconds"
  for n in "${names[@]}"; do
    p="pid_$n"
    kill -0 "${!p}" 2>/dev/null || { echo "$n is gone" >&2; cat "$work/$n.log" >&2 2>/dev/null; exit 1; }
    echo "$r $n $(( $(switches "${!p}") - ${s0[$n]} )) $(( $(ticks "${!p}") - ${t0[$n]} ))"
  done
done > "$work/rows"

echo "== idle ${seconds} s windows × $rounds, load $(cut -d' ' -f1-3 /proc/loadavg)"
awk -v secs="$seconds" -v hz="$hz" '
  { w[$2] = w[$2] " " $3; c[$2] = c[$2] " " ($4 * 1000 / hz); sw[$1, $2] = $3; rs[$1] = 1 }
  function stats(list, scale,    a, n, i, j, t) {
    n = split(list, a, " ")
    for (i = 1; i <= n; i++) for (j = i + 1; j <= n; j++) if (a[j] + 0 < a[i] + 0) { t = a[i]; a[i] = a[j]; a[j] = t }
    return sprintf("%8.1f %8.1f %8.1f", a[1] / scale, a[int((n + 1) / 2)] / scale, a[n] / scale)
  }
  END {
    printf "%-7s %26s   %26s\n", "", "wake-ups/s min/med/max", "CPU ms per 60 s min/med/max"
    split("poll nopoll sxhkd xvfb", order, " ")
    for (k = 1; k <= 4; k++) { n = order[k]; printf "%-7s %s   %s\n", n, stats(w[n], secs), stats(c[n], secs / 60) }
    # Per window: the poll against the same app without it, and against the anchor (at least
    # one wake-up, so that an anchor that slept through the window still gives a number).
    for (r in rs) {
      vs = vs " " sw[r, "poll"] / (sw[r, "nopoll"] > 0 ? sw[r, "nopoll"] : 1)
      va = va " " sw[r, "poll"] / (sw[r, "sxhkd"] > 0 ? sw[r, "sxhkd"] : 1)
      extra = extra " " (sw[r, "poll"] - sw[r, "nopoll"])
    }
    printf "wake-ups poll/nopoll      min/med/max %s\n", stats(vs, 1)
    printf "wake-ups poll/sxhkd       min/med/max %s\n", stats(va, 1)
    printf "extra wake-ups/s of poll  min/med/max %s\n", stats(extra, secs)
  }' "$work/rows"
echo "== per window: round name switches ticks(1/$hz s)"
cat "$work/rows"
