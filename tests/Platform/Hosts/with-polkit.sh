#!/usr/bin/env bash
# Runs a test binary beside a system bus and polkitd of its own: in a private mount namespace
# a fresh /run/dbus holds the bus socket pkexec looks for, so the machine's own (if any) is
# never touched. Needs root; without it (or without unshare) the test runs and skips, saying why.
set -uo pipefail
if [ "${1:-}" != "--inside" ]; then
  if [ "$(id -u)" -ne 0 ]; then
    KW_POLKIT_SKIP="pkexec needs polkitd and a system bus, which only root can start here" exec "$@"
  fi
  if ! unshare -m --propagation private true 2>/dev/null; then
    KW_POLKIT_SKIP="no private mount namespace here for a system bus of the test's own" exec "$@"
  fi
  exec unshare -m --propagation private "$0" --inside "$@"
fi
shift
work="$(mktemp -d)"
mkdir -p /run/dbus && mount -t tmpfs kw-test-bus /run/dbus
sed -e 's#<listen>.*</listen>#<listen>unix:path=/run/dbus/system_bus_socket</listen>#' \
    -e 's#<user>messagebus</user>##' -e 's#<fork/>##' -e 's#<pidfile>.*</pidfile>##' \
    -e 's#<includedir>system.d</includedir>#<includedir>/usr/share/dbus-1/system.d</includedir>#' \
    /usr/share/dbus-1/system.conf > "$work/bus.conf"
dbus-daemon --config-file="$work/bus.conf" --nofork --nopidfile 2>"$work/bus.log" &
bus=$!
for _ in $(seq 100); do [ -S /run/dbus/system_bus_socket ] && break; sleep 0.05; done
/usr/lib/polkit-1/polkitd --no-debug >"$work/polkitd.log" 2>&1 &
polkitd=$!
ready=""
for _ in $(seq 100); do
  if gdbus call --system --dest org.freedesktop.DBus --object-path /org/freedesktop/DBus \
      --method org.freedesktop.DBus.NameHasOwner org.freedesktop.PolicyKit1 2>/dev/null | grep -q true; then
    ready=1
    break
  fi
  sleep 0.05
done
if [ -n "$ready" ]; then
  KW_POLKIT_READY=1 KW_PKEXEC_AS_USER="$(cd "$(dirname "$0")" && pwd)/pkexec-as-user.sh" "$@"
else
  echo "polkitd did not come up:" >&2
  cat "$work/polkitd.log" "$work/bus.log" >&2
  false
fi
rc=$?
kill "$polkitd" "$bus" 2>/dev/null
wait "$polkitd" "$bus" 2>/dev/null
rm -rf "$work"
exit $rc
