#!/bin/sh
# Runs the benchmarks in a throwaway home, so nothing touches the user's files.
set -eu
build=${1:-build}
[ $# -gt 0 ] && shift
home=$(mktemp -d)
trap 'rm -rf "$home"' EXIT
HOME=$home XDG_CONFIG_HOME=$home/.config XDG_DATA_HOME=$home/.local/share XDG_CACHE_HOME=$home/.cache \
DBUS_SESSION_BUS_ADDRESS=disabled: QT_QPA_PLATFORM=offscreen \
    "$build/bin/kettlewing-bench" "$@"
# Hot key to screen-tool overlay shown, on an Xvfb of its own.
if [ -x "$build/bin/screen-overlay-bench" ]; then
    HOME=$home XDG_CONFIG_HOME=$home/.config XDG_DATA_HOME=$home/.local/share XDG_CACHE_HOME=$home/.cache \
    XDG_RUNTIME_DIR=$home DBUS_SESSION_BUS_ADDRESS=disabled: "$build/bin/screen-overlay-bench"
fi
# Tray icon click to panel painted, on an X server of its own.
if [ -x "$build/bin/panel-latency" ]; then
    HOME=$home "$build/bin/panel-latency"
fi
# What a user sees, from outside the app, each row beside its anchor measured in the same run.
if [ -x "$build/bin/desktop-bench" ]; then
    "$build/bin/desktop-bench" "$build/bin" "${STARTUP_ROUNDS:-9}"
fi
# Stage guests on an Xvfb of its own: strokes to the board, the handwriting check and a still, each
# anchor in the same run, and the handwriting reader's confidence bar.
if [ -x "$build/bin/guest-bench" ]; then
    DBUS_SESSION_BUS_ADDRESS=disabled: "$build/bin/guest-bench"
fi
# The guest server under 50 WebSocket clients against a Node `ws` server, interleaved.
if [ -x "$build/bin/stage-net-server" ] && [ -d bench/stage-net/node_modules/ws ]; then
    node bench/stage-net/bench.mjs --ours "$build/bin/stage-net-server" --seconds "${STAGE_NET_SECONDS:-30}" --rounds "${STAGE_NET_ROUNDS:-3}"
fi
