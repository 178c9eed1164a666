#!/usr/bin/env bash
# The clipboard history at rest: Kettlewing with only Advanced Paste on, CopyQ's server and
# GPaste's daemon, each holding the same 1,000 entries, started together on one private Xvfb
# (with trayer as the tray) and one private D-Bus session bus, then left alone while nothing is
# copied. Measured from outside through /proc for each tool's processes (the main one and its
# children): wake-ups (voluntary and involuntary context switches of all their threads) and
# resident memory (VmRSS), sampled every second and cut into ten-second slices. The three run
# at once, so the same machine load falls on each.
#
# Usage: bench/paste-idle.sh [build-dir] [seconds]   (60 seconds unless told; less for a trial)
#
# The anchors are not part of the test set-up (scripts/packages.txt leaves them out): when
# `copyq` or `gpaste-2` is missing, this script installs it with apt-get (as root) and stops
# otherwise. Each tool is seeded through its own way in: Kettlewing's history file, `copyq add`,
# `gpaste-client add`; every tool's limit is raised to hold all 1,000.
set -euo pipefail

# One private session bus for the three tools, gone with the run.
if [ -z "${KW_PASTE_IDLE_BUS:-}" ]; then
  KW_PASTE_IDLE_BUS=1 exec dbus-run-session -- "$0" "$@"
fi

build="${1:-build}"
seconds="${2:-60}"
entries=1000
slice=10
[ "$seconds" -lt "$slice" ] && slice="$seconds"
app="$build/bin/kettlewing"
[ -x "$app" ] || { echo "build $app first (cmake --build $build --target kettlewing)" >&2; exit 1; }

missing=()
command -v copyq >/dev/null || missing+=(copyq)
[ -x /usr/libexec/gpaste/gpaste-daemon ] || missing+=(gpaste-2)
if [ ${#missing[@]} -gt 0 ]; then
  if [ "$(id -u)" != 0 ]; then
    echo "the anchors need: apt-get install ${missing[*]} (run as root, or install them first)" >&2
    exit 1
  fi
  echo "== installing the anchors: ${missing[*]}"
  DEBIAN_FRONTEND=noninteractive apt-get install -y --no-install-recommends "${missing[@]}" >/dev/null
fi

work="$(mktemp -d)"
pids=()
cleanup() {
  for p in "${pids[@]}"; do kill "$p" 2>/dev/null || true; done
  wait 2>/dev/null || true
  rm -rf "$work" 2>/dev/null || true
}
trap cleanup EXIT

# Every tool in the same throwaway home; GSettings in a key file there, not the user's dconf.
export HOME="$work/home" XDG_CONFIG_HOME="$work/home/.config" XDG_DATA_HOME="$work/home/.local/share"
export XDG_CACHE_HOME="$work/home/.cache" XDG_RUNTIME_DIR="$work/runtime" GSETTINGS_BACKEND=keyfile
export QT_QPA_PLATFORM=xcb
mkdir -p "$XDG_CONFIG_HOME/Kettlewing" "$XDG_DATA_HOME/Kettlewing" "$XDG_CACHE_HOME" "$XDG_RUNTIME_DIR"
chmod 700 "$XDG_RUNTIME_DIR" "$XDG_DATA_HOME/Kettlewing"

exec {fd}<> <(:)
Xvfb -displayfd "$fd" -nolisten tcp -screen 0 1280x800x24 >/dev/null 2>&1 & pids+=($!)
read -r -t 10 number <&"$fd"
export DISPLAY=":$number"
trayer --edge bottom --align right --widthtype pixel --width 200 --height 32 >/dev/null 2>&1 & pids+=($!)
sleep 1

# The same entries for all three: distinct texts of 60 to 160 characters.
texts=()
for i in $(seq 1 "$entries"); do
  texts+=("Entry $i: the quick brown fox jumps over the lazy dog $(printf '%*s' $((i % 101)) '' | tr ' ' 'x')")
done

# Kettlewing: the tool on, its limit at 1,000, the history file as it writes it.
printf '{"welcomeDone":true,"tools.enabled":["advancedPaste"],"paste.limit":%d}\n' "$entries" \
  > "$XDG_CONFIG_HOME/Kettlewing/preferences.json"
{
  printf '{"items":['
  for i in $(seq 1 "$entries"); do
    [ "$i" -gt 1 ] && printf ','
    printf '{"id":"%08X-0000-4000-8000-%012X","text":"%s","copied":%d,"pinned":false}' "$i" "$i" \
      "${texts[$((i - 1))]}" $((1700000000 - i))
  done
  printf '],"limit":%d}\n' "$entries"
} > "$XDG_DATA_HOME/Kettlewing/clipboard-history.json"
chmod 600 "$XDG_DATA_HOME/Kettlewing/clipboard-history.json"

# GPaste first: each of its adds puts the entry on the clipboard, which the others would record.
gsettings set org.gnome.GPaste max-history-size "$entries"
/usr/libexec/gpaste/gpaste-daemon >"$work/gpaste.log" 2>&1 & gpaste_pid=$!; pids+=($gpaste_pid)
# Its client would have the bus start a second daemon before this one owns its name.
bus() { dbus-send --session --print-reply=literal --dest=org.freedesktop.DBus / "org.freedesktop.DBus.$1" "string:$2"; }
for _ in $(seq 1 100); do bus NameHasOwner org.gnome.GPaste 2>/dev/null | grep -q true && break; sleep 0.1; done
owner=$(bus GetConnectionUnixProcessID org.gnome.GPaste | awk '{ print $2 }')
[ "$owner" = "$gpaste_pid" ] || { echo "GPaste's name is owned by $owner, not the daemon started ($gpaste_pid)" >&2; exit 1; }
for t in "${texts[@]}"; do gpaste-client add "$t" >/dev/null; done

copyq >"$work/copyq.log" 2>&1 & copyq_pid=$!; pids+=($copyq_pid)
for _ in $(seq 1 100); do copyq count >/dev/null 2>&1 && break; sleep 0.1; done
copyq config maxitems "$entries" >/dev/null
copyq add -- "${texts[@]}" >/dev/null

"$app" >"$work/kettlewing.log" 2>&1 & ours=$!; pids+=($ours)

# What each holds, as it says.
ours_held=$(grep -o '"id":' "$XDG_DATA_HOME/Kettlewing/clipboard-history.json" | wc -l)
copyq_held=$(copyq count)
gpaste_held=$(gpaste-client history-size 2>/dev/null || echo '?')
echo "== entries held: Kettlewing $ours_held, CopyQ $copyq_held, GPaste $gpaste_held"
kill -0 "$ours" 2>/dev/null || { echo "kettlewing did not start:" >&2; cat "$work/kettlewing.log" >&2; exit 1; }

# A tool's processes: the one started and its descendants.
family() {
  local all=("$1") next
  local i=0
  while [ $i -lt ${#all[@]} ]; do
    for next in $(pgrep -P "${all[$i]}" 2>/dev/null); do all+=("$next"); done
    i=$((i + 1))
  done
  echo "${all[@]}"
}
# "tid switches" for every thread of the processes.
switches() {
  local p files=()
  for p in "$@"; do files+=(/proc/"$p"/task/*/status); done
  awk '/^(non)?voluntary_ctxt_switches:/ { split(FILENAME, f, "/"); s[f[5]] += $2 } END { for (t in s) print t, s[t] }' \
    "${files[@]}" 2>/dev/null || true
}
rss_kb() { awk '/^VmRSS:/ { print $2 }' /proc/"$1"/status; }
rss_all_kb() { local p s=0; for p in "$@"; do s=$((s + $(rss_kb "$p"))); done; echo $s; }

# Settle: the anchors save what was added, ours has loaded its file, and the worker threads Qt
# started for start-up work have ended (Qt's pool lets an idle thread go after 30 seconds: a
# one-off, not a wake-up at rest).
sleep 35
echo "== load before: $(cut -d' ' -f1-3 /proc/loadavg)"
names=(Kettlewing CopyQ GPaste)
mains=("$ours" "$copyq_pid" "$gpaste_pid")
declare -A last
for k in 0 1 2; do
  while read -r tid n; do last[$k.$tid]=$n; done < <(switches $(family "${mains[$k]}"))
done
out="$work/slices"
: > "$out"
elapsed=0
wake=(0 0 0)
while [ "$elapsed" -lt "$seconds" ]; do
  sleep 1
  elapsed=$((elapsed + 1))
  for k in 0 1 2; do
    declare -A seen=()
    while read -r tid n; do
      wake[$k]=$((wake[k] + n - ${last[$k.$tid]:-0}))
      last[$k.$tid]=$n
      seen[$tid]=1
    done < <(switches $(family "${mains[$k]}"))
    # A thread that ended woke at least once more than its last sample says.
    for key in "${!last[@]}"; do
      [ "${key%%.*}" = "$k" ] || continue
      [ -n "${seen[${key#*.}]:-}" ] && continue
      wake[$k]=$((wake[k] + 1))
      unset "last[$key]"
    done
    unset seen
  done
  if [ $((elapsed % slice)) -eq 0 ] || [ "$elapsed" -eq "$seconds" ]; then
    line="$elapsed"
    for k in 0 1 2; do
      procs=($(family "${mains[$k]}"))
      line+=" ${wake[$k]} $(rss_kb "${mains[$k]}") $(rss_all_kb "${procs[@]}") ${#procs[@]}"
      wake[$k]=0
    done
    echo "$line" >> "$out"
  fi
done
echo "== load after: $(cut -d' ' -f1-3 /proc/loadavg)"

# Per slice: "t w0 r0 R0 n0 w1 r1 R1 n1 w2 r2 R2 n2" (wake-ups in the slice, main RSS, all RSS, processes).
echo "== per slice: seconds, then for ${names[*]}: wake-ups, main RSS KiB, all RSS KiB, processes"
cat "$out"
awk -v names="${names[*]}" -v slice="$slice" -v total="$seconds" '
  function sort(a, n,   i, j, t) { for (i = 2; i <= n; i++) for (j = i; j > 1 && a[j-1] > a[j]; j--) { t = a[j]; a[j] = a[j-1]; a[j-1] = t } }
  function mmm(a, n) { sort(a, n); return sprintf("%g / %g / %g", a[1], a[int((n + 1) / 2)], a[n]) }
  { n++; for (k = 0; k < 3; k++) { w[k, n] = $(2 + 4*k); r[k, n] = $(3 + 4*k) / 1024; R[k, n] = $(4 + 4*k) / 1024; p[k] = $(5 + 4*k); W[k] += $(2 + 4*k) } }
  END {
    split(names, nm, " ")
    printf "idle %d s, %d slices of %d s; min / median / max over the slices\n", total, n, slice
    for (k = 0; k < 3; k++) {
      for (i = 1; i <= n; i++) { a[i] = w[k, i] }; ws = mmm(a, n)
      for (i = 1; i <= n; i++) { a[i] = r[k, i] }; rs = mmm(a, n)
      for (i = 1; i <= n; i++) { a[i] = R[k, i] }; Rs = mmm(a, n)
      printf "%-10s wake-ups per slice %s (total %d, %.2f/s); RSS main MiB %s; all %d processes MiB %s\n", nm[k+1], ws, W[k], W[k] / total, rs, p[k], Rs
    }
    for (k = 1; k < 3; k++) {
      for (i = 1; i <= n; i++) { a[i] = r[0, i] / r[k, i] }; rr = mmm(a, n)
      for (i = 1; i <= n; i++) { a[i] = R[0, i] / R[k, i] }; RR = mmm(a, n)
      printf "RSS Kettlewing / %s: main %s, all processes %s\n", nm[k+1], rr, RR
    }
  }' "$out"
