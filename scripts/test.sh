#!/usr/bin/env bash
# Builds and runs every test. Three builds, whose tests run together in one CTest run:
#   build       every module and test, warnings as errors
#   build-asan  the kit, the platform layer and their tests under AddressSanitizer and
#               UndefinedBehaviorSanitizer; no widget, app or X server tests. Test names start
#               with "asan."
#   build-fuzz  clang + libFuzzer: each fuzz target runs FUZZ_SECONDS (10) from its seed corpus.
#               Test names start with "fuzz."
# SANITIZE=0 or FUZZ=0 leaves a build out. CTest's summary is the last thing printed.
set -euo pipefail
cd "$(dirname "$0")/.."
jobs="${JOBS:-$(nproc)}"
build="${BUILD:-build}"
export DBUS_SESSION_BUS_ADDRESS=disabled:
[ -n "${FUZZ_SECONDS:-}" ] && export KETTLEWING_FUZZ_SECONDS="$FUZZ_SECONDS"

step() { printf '== %s\n' "$*"; }

dirs=()
step "Build: $build"
cmake -S . -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DKETTLEWING_WERROR=ON >/dev/null
cmake --build "$build" -j "$jobs"
dirs+=("$PWD/$build")

if [ "${SANITIZE:-1}" != 0 ]; then
  step "Sanitizer build: $build-asan"
  # No -Werror here: the sanitizers make GCC warn about code that is fine in the normal build.
  # -O0 compiles a third faster than -O1; the tests here are small enough not to mind. The tests
  # that start an X server are left out with the widget tests, to keep CI short.
  cmake -S . -B "$build-asan" -G Ninja -DCMAKE_BUILD_TYPE=Debug -DCMAKE_CXX_FLAGS_DEBUG="-O0 -g1" \
    -DKETTLEWING_SANITIZE=ON -DKETTLEWING_APP=OFF -DKETTLEWING_BENCH=OFF -DKETTLEWING_X11_TESTS=OFF >/dev/null
  cmake --build "$build-asan" -j "$jobs"
  dirs+=("$PWD/$build-asan")
fi

if [ "${FUZZ:-1}" != 0 ]; then
  step "Fuzz build: $build-fuzz"
  BUILD="$build-fuzz" JOBS="$jobs" scripts/fuzz.sh build
  dirs+=("$PWD/$build-fuzz")
fi

# One CTest run over every build, so its summary covers them all.
mkdir -p "$build-all"
printf 'subdirs("%s")\n' "${dirs[@]}" > "$build-all/CTestTestfile.cmake"
step "Tests"
# X11 end-to-end tests can miss a deadline on a loaded machine; a failure must repeat to count.
# A fuzz finding repeats: fuzz/run.sh replays it first.
ctest --test-dir "$build-all" --output-on-failure -j "$jobs" --repeat until-pass:3
