#!/usr/bin/env bash
# pkexec run by an unprivileged user ("nobody"), as a desktop user runs it. Started as root (by
# with-polkit.sh) so it can drop to that user. With KW_PKEXEC_NO_BUS=1 it runs where /run/dbus
# is an empty folder of its own, so no polkit service can answer.
set -eu
run=(setpriv --reuid=65534 --regid=65534 --clear-groups /usr/bin/pkexec)
if [ "${KW_PKEXEC_NO_BUS:-}" = 1 ]; then
  exec unshare -m --propagation private bash -c \
    'mount -t tmpfs kw-no-bus /run/dbus && exec "$@"' bash "${run[@]}" "$@"
fi
exec "${run[@]}" "$@"
