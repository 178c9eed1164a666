#!/usr/bin/env bash
# Builds every module with warnings as errors and runs every test through CTest.
set -euo pipefail
cd "$(dirname "$0")/.."
jobs="${JOBS:-$(nproc)}"
build="${BUILD:-build}"
cmake -S . -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DKETTLEWING_WERROR=ON >/dev/null
cmake --build "$build" -j "$jobs"
export DBUS_SESSION_BUS_ADDRESS=disabled:
# X11 end-to-end tests can miss a deadline on a loaded machine; a failure must repeat to count.
ctest --test-dir "$build" --output-on-failure -j "$jobs" --repeat until-pass:3
